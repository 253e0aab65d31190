// What the board page form tests share: a form built on a page widget as the
// page base hands one out, tables of what each widget must be and show, the
// groups of widgets every current-input board form has, and renders saved
// under build/screenshots/pages/<model>/forms/.
#pragma once

#include "support/EventLoopAndFiles.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>
#include <QVariant>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace BoardForms {

inline std::string Str(const QString& s)
{
    return s.toStdString();
}

// The form's one object of that name; a second one is a fault of the form.
template <typename T = QWidget>
T* Named(const QWidget& page, const char* name)
{
    const QList<T*> found = page.findChildren<T*>(QString::fromUtf8(name));
    EXPECT_LE(found.size(), 1) << "objects named " << name;
    return found.isEmpty() ? nullptr : found.first();
}

// A form built on an empty page widget.
template <typename Form>
struct Built
{
    Built() { form.setupUi(&page); }
    template <typename T = QWidget>
    T* find(const char* name) const
    {
        T* found = Named<T>(page, name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QWidget page;
    Form form;
};

template <typename T>
std::vector<T> Join(std::initializer_list<std::vector<T>> parts)
{
    std::vector<T> all;
    for (const std::vector<T>& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Every object named exists on the page and is of that class.
struct Kind
{
    const char* className;
    std::vector<const char*> names;
};

inline void ExpectKinds(const QWidget& page, const std::vector<Kind>& kinds)
{
    for (const Kind& kind : kinds)
        for (const char* name : kind.names) {
            QObject* object = Named<QObject>(page, name);
            ASSERT_NE(object, nullptr) << name;
            EXPECT_STREQ(object->metaObject()->className(), kind.className) << name;
        }
}

// What a widget shows and its tool tip (UTF-8). A group box shows its
// title.
struct Text
{
    const char* name;
    const char* text;
    const char* toolTip = "";
};

inline QString Caption(const QObject* object)
{
    if (auto* box = qobject_cast<const QGroupBox*>(object))
        return box->title();
    if (qobject_cast<const QLabel*>(object) || qobject_cast<const QAbstractButton*>(object))
        return object->property("text").toString();
    return QString();
}

inline void ExpectTexts(const QWidget& page, const std::vector<Text>& texts)
{
    for (const Text& t : texts) {
        QWidget* widget = Named<QWidget>(page, t.name);
        ASSERT_NE(widget, nullptr) << t.name;
        EXPECT_EQ(Str(Caption(widget)), t.text) << t.name;
        EXPECT_EQ(Str(widget->toolTip()), t.toolTip) << t.name;
    }
}

// A spin box: its range, the value it starts with, suffix and special text,
// how it takes input. Decimals -1: an integer spin box.
enum SpinFlag {
    Edit = 0,
    ReadOnly = 1,   // read-only, no step buttons
    NoTracking = 2, // takes a value when editing finishes
    NoFocus = 4,
    Disabled = 8,
    NoButtons = 16,
    LeftAligned = 32, // the style's own alignment
};

struct Spin
{
    const char* name;
    double minimum;
    double maximum;
    double value;
    int flags;
    const char* suffix = "";
    const char* special = "";
    int decimals = -1;
    double step = 1;
};

inline void ExpectSpins(const QWidget& page, const std::vector<Spin>& spins)
{
    for (const Spin& s : spins) {
        auto* box = Named<QAbstractSpinBox>(page, s.name);
        ASSERT_NE(box, nullptr) << s.name;
        EXPECT_EQ(box->property("minimum").toDouble(), s.minimum) << s.name;
        EXPECT_EQ(box->property("maximum").toDouble(), s.maximum) << s.name;
        EXPECT_EQ(box->property("value").toDouble(), s.value) << s.name;
        EXPECT_EQ(box->property("singleStep").toDouble(), s.step) << s.name;
        EXPECT_EQ(Str(box->property("suffix").toString()), s.suffix) << s.name;
        EXPECT_EQ(Str(box->specialValueText()), s.special) << s.name;
        if (s.decimals >= 0) {
            ASSERT_NE(qobject_cast<QDoubleSpinBox*>(box), nullptr) << s.name;
            EXPECT_EQ(box->property("decimals").toInt(), s.decimals) << s.name;
        } else {
            EXPECT_NE(qobject_cast<QSpinBox*>(box), nullptr) << s.name;
        }
        EXPECT_EQ(box->isReadOnly(), bool(s.flags & ReadOnly)) << s.name;
        EXPECT_EQ(box->buttonSymbols() == QAbstractSpinBox::NoButtons, bool(s.flags & (ReadOnly | NoButtons)))
            << s.name;
        EXPECT_EQ(box->keyboardTracking(), !(s.flags & NoTracking)) << s.name;
        EXPECT_EQ(box->focusPolicy() == Qt::NoFocus, bool(s.flags & NoFocus)) << s.name;
        // Disabled by the form itself, not by a box around it.
        EXPECT_EQ(box->testAttribute(Qt::WA_ForceDisabled), bool(s.flags & Disabled)) << s.name;
        const Qt::Alignment horizontal = box->alignment() & Qt::AlignHorizontal_Mask;
        EXPECT_EQ(horizontal == Qt::AlignRight, !(s.flags & LeftAligned)) << s.name;
    }
}

// A double spin box's row: its decimals and step besides the rest.
inline Spin DoubleSpin(const char* name, double minimum, double maximum, double value, int flags, int decimals,
                       double step, const char* suffix = "")
{
    Spin spin = {name, minimum, maximum, value, flags, suffix};
    spin.decimals = decimals;
    spin.step = step;
    return spin;
}

// A value given to a spin box, what it then holds and shows.
struct Entry
{
    const char* name;
    double given;
    double held;
    const char* shown;
};

inline void ExpectEntries(const QWidget& page, const std::vector<Entry>& entries)
{
    for (const Entry& e : entries) {
        auto* box = Named<QAbstractSpinBox>(page, e.name);
        ASSERT_NE(box, nullptr) << e.name;
        box->setProperty("value", e.given);
        EXPECT_EQ(box->property("value").toDouble(), e.held) << e.name << " given " << e.given;
        EXPECT_EQ(Str(box->text()), e.shown) << e.name << " given " << e.given;
    }
}

// Any other property, compared as the property's own type.
struct Property
{
    const char* name;
    const char* property;
    QVariant expected;
};

inline void ExpectProperties(const QWidget& page, const std::vector<Property>& cases)
{
    for (const Property& c : cases) {
        QObject* object = Named<QObject>(page, c.name);
        ASSERT_NE(object, nullptr) << c.name;
        const QVariant actual = object->property(c.property);
        ASSERT_TRUE(actual.isValid()) << c.name << "." << c.property;
        QVariant expected = c.expected;
        if (expected.userType() == QMetaType::Int && actual.userType() != QMetaType::Int) {
            // Enumerations and flags are given as their numbers.
            EXPECT_EQ(actual.toInt(), expected.toInt()) << c.name << "." << c.property;
            continue;
        }
        ASSERT_TRUE(expected.convert(actual.userType())) << c.name << "." << c.property;
        EXPECT_EQ(actual, expected) << c.name << "." << c.property << ": " << Str(actual.toString());
    }
}

// Where a widget or a layout sits in a grid.
struct Cell
{
    const char* grid;
    const char* item;
    int row;
    int column;
    int rowSpan = 1;
    int columnSpan = 1;
};

inline int IndexIn(const QLayout* layout, const QWidget& page, const char* item)
{
    if (auto* widget = Named<QWidget>(page, item))
        return layout->indexOf(widget);
    if (auto* inner = Named<QLayout>(page, item))
        for (int i = 0; i < layout->count(); ++i)
            if (layout->itemAt(i)->layout() == inner)
                return i;
    return -1;
}

// A form layout's label column is 0, its field column 1; a row across both
// spans two columns.
inline void ExpectCells(const QWidget& page, const std::vector<Cell>& cells)
{
    for (const Cell& c : cells) {
        auto* layout = Named<QLayout>(page, c.grid);
        ASSERT_NE(layout, nullptr) << c.grid;
        const int index = IndexIn(layout, page, c.item);
        ASSERT_GE(index, 0) << c.item << " in " << c.grid;
        int row = -1, column = -1, rowSpan = 1, columnSpan = 1;
        if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
            grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        } else if (auto* form = qobject_cast<QFormLayout*>(layout)) {
            QFormLayout::ItemRole role;
            form->getItemPosition(index, &row, &role);
            column = role == QFormLayout::FieldRole ? 1 : 0;
            columnSpan = role == QFormLayout::SpanningRole ? 2 : 1;
        }
        EXPECT_EQ(row, c.row) << c.item;
        EXPECT_EQ(column, c.column) << c.item;
        EXPECT_EQ(rowSpan, c.rowSpan) << c.item;
        EXPECT_EQ(columnSpan, c.columnSpan) << c.item;
    }
}

// The widgets a layout of that name holds itself.
inline void ExpectHolds(const QWidget& page, const char* layout, const std::vector<const char*>& items)
{
    auto* holder = Named<QLayout>(page, layout);
    ASSERT_NE(holder, nullptr) << layout;
    for (const char* item : items)
        EXPECT_GE(IndexIn(holder, page, item), 0) << item << " in " << layout;
}

// Widgets at least as wide as given. Their height is the style sheet's
// once the form is polished: at least 23 px, at most the form's own minimum.
struct MinimumSize
{
    const char* name;
    int width;
    int height;
};

inline void ExpectMinimumSizes(QWidget& page, const std::vector<MinimumSize>& sizes)
{
    page.ensurePolished();
    for (const MinimumSize& s : sizes) {
        QWidget* widget = Named<QWidget>(page, s.name);
        ASSERT_NE(widget, nullptr) << s.name;
        EXPECT_EQ(widget->minimumWidth(), s.width) << s.name;
        EXPECT_GE(widget->minimumHeight(), 23) << s.name;
        EXPECT_LE(widget->minimumHeight(), s.height) << s.name;
    }
}

struct Buddy
{
    const char* label;
    const char* buddy;
};

inline void ExpectBuddies(const QWidget& page, const std::vector<Buddy>& buddies)
{
    for (const Buddy& b : buddies) {
        auto* label = Named<QLabel>(page, b.label);
        ASSERT_NE(label, nullptr) << b.label;
        ASSERT_NE(label->buddy(), nullptr) << b.label;
        EXPECT_EQ(Str(label->buddy()->objectName()), b.buddy) << b.label;
    }
}

// The buddies of the labels not named: none.
inline void ExpectNoOtherBuddies(const QWidget& page, const std::vector<Buddy>& buddies)
{
    for (QLabel* label : page.findChildren<QLabel*>()) {
        bool listed = false;
        for (const Buddy& b : buddies)
            listed = listed || label->objectName() == QLatin1String(b.label);
        if (!listed)
            EXPECT_EQ(label->buddy(), nullptr) << Str(label->objectName());
    }
}

// Tab moves from each widget to the next one named: the next widget of the
// focus chain that is not a part of another (a spin box's or an editable
// combo's line edit, a tab widget's bar) is the next one.
inline bool IsPart(const QWidget* widget)
{
    return widget->objectName().isEmpty() || widget->objectName().startsWith(QLatin1String("qt_"));
}

inline void ExpectTabOrder(const QWidget& page, const std::vector<const char*>& order)
{
    for (size_t i = 0; i + 1 < order.size(); ++i) {
        QWidget* from = Named<QWidget>(page, order[i]);
        QWidget* to = Named<QWidget>(page, order[i + 1]);
        ASSERT_NE(from, nullptr) << order[i];
        ASSERT_NE(to, nullptr) << order[i + 1];
        QWidget* next = from->nextInFocusChain();
        while (next != from && IsPart(next))
            next = next->nextInFocusChain();
        EXPECT_TRUE(next == to) << order[i] << " -> " << Str(next->objectName()) << ", not " << order[i + 1];
    }
}

struct Tab
{
    const char* page;
    const char* title;
};

// The pages of a tab widget in order, the first one current.
inline void ExpectTabs(const QWidget& page, const char* name, const std::vector<Tab>& tabs)
{
    auto* widget = Named<QTabWidget>(page, name);
    ASSERT_NE(widget, nullptr) << name;
    EXPECT_EQ(widget->currentIndex(), 0) << name;
    ASSERT_EQ(widget->count(), int(tabs.size())) << name;
    for (int i = 0; i < widget->count(); ++i) {
        EXPECT_EQ(Str(widget->widget(i)->objectName()), tabs[i].page) << name << " " << i;
        EXPECT_EQ(Str(widget->tabText(i)), tabs[i].title) << tabs[i].page;
    }
}

// An exclusive group of exactly these buttons, in this order.
inline void ExpectButtonGroup(const QWidget& page, const char* name, const std::vector<const char*>& buttons)
{
    auto* group = Named<QButtonGroup>(page, name);
    ASSERT_NE(group, nullptr) << name;
    EXPECT_TRUE(group->exclusive()) << name;
    const QList<QAbstractButton*> members = group->buttons();
    ASSERT_EQ(members.size(), int(buttons.size())) << name;
    for (int i = 0; i < members.size(); ++i)
        EXPECT_EQ(Str(members[i]->objectName()), buttons[i]) << name;
}

// Buttons take their icon from the desktop theme by name and show none when
// the theme lacks it.
struct ThemeIcon
{
    const char* name;
    const char* icon;
};

inline void ExpectThemeIcons(const QWidget& page, const std::vector<ThemeIcon>& icons)
{
    for (const ThemeIcon& i : icons) {
        auto* button = Named<QAbstractButton>(page, i.name);
        ASSERT_NE(button, nullptr) << i.name;
        const bool themed = QIcon::hasThemeIcon(QLatin1String(i.icon));
        EXPECT_EQ(button->icon().isNull(), !themed) << i.name;
        if (themed)
            EXPECT_EQ(Str(button->icon().name()), i.icon) << i.name;
    }
}

// Lamps: green, at most 16 x 16, lit or not as the form starts.
struct Lamp
{
    const char* name;
    bool lit;
};

inline void ExpectLamps(const QWidget& page, const std::vector<Lamp>& lamps)
{
    for (const Lamp& l : lamps) {
        QWidget* lamp = Named<QWidget>(page, l.name);
        ASSERT_NE(lamp, nullptr) << l.name;
        EXPECT_STREQ(lamp->metaObject()->className(), "QwwLed") << l.name;
        EXPECT_EQ(lamp->property("color").value<QColor>(), QColor(0, 255, 0)) << l.name;
        EXPECT_EQ(lamp->property("checked").toBool(), l.lit) << l.name;
        EXPECT_LE(lamp->maximumWidth(), 16) << l.name;
        EXPECT_LE(lamp->maximumHeight(), 16) << l.name;
    }
}

// The share of a widget's drawn pixels of a yellow hue: what a style sheet
// makes of a background, whatever the style's shading and the font draw on
// it.
inline double YellowShare(QWidget* widget)
{
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (image.isNull())
        return 0;
    qint64 yellow = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) > 150 && qGreen(p) > 150 && qAbs(qRed(p) - qGreen(p)) < 24 && qBlue(p) < qRed(p) / 2)
                ++yellow;
        }
    return double(yellow) / (qint64(image.width()) * image.height());
}

// The look the Data and Setup forms' style sheet gives: read-only fields
// green on black while enabled, spin boxes in 10 pt Arial, no combo or spin
// box lower than 23 px. A high-voltage switch is yellow while on.
inline void ExpectDataSetupLook(QWidget& page)
{
    page.ensurePolished();
    int readOnly = 0;
    for (QAbstractSpinBox* box : page.findChildren<QAbstractSpinBox*>()) {
        const std::string name = Str(box->objectName());
        EXPECT_EQ(Str(box->font().family()), "Arial") << name;
        EXPECT_EQ(box->font().pointSize(), 10) << name;
        EXPECT_GE(box->sizeHint().height(), 23) << name;
        const bool green = box->palette().color(QPalette::Text) == QColor(0, 255, 0)
                           && box->palette().color(QPalette::Base) == QColor(0, 0, 0);
        EXPECT_EQ(green, box->isReadOnly() && box->isEnabled()) << name;
        readOnly += box->isReadOnly();
    }
    EXPECT_GT(readOnly, 0);
    for (QComboBox* combo : page.findChildren<QComboBox*>())
        EXPECT_GE(combo->sizeHint().height(), 23) << Str(combo->objectName());
    for (QToolButton* button : page.findChildren<QToolButton*>(QRegularExpression(QStringLiteral("Enable")))) {
        if (!button->isCheckable())
            continue;
        button->resize(48, 26);
        button->setChecked(false);
        EXPECT_LT(YellowShare(button), 0.05) << Str(button->objectName());
        button->setChecked(true);
        EXPECT_GT(YellowShare(button), 0.5) << Str(button->objectName());
        button->setChecked(false);
    }
}

// A group box whose title is bold while what it holds is not.
inline void ExpectBoldTitleOnly(QWidget& page, const char* name)
{
    page.ensurePolished();
    auto* box = Named<QGroupBox>(page, name);
    ASSERT_NE(box, nullptr) << name;
    EXPECT_TRUE(box->font().bold()) << name;
    for (QLabel* label : box->findChildren<QLabel*>())
        EXPECT_FALSE(label->font().bold()) << Str(label->objectName());
}

// The gain tables: no horizontal scroll bar, no grid, and the corner button
// as given.
inline void ExpectCalibrationViews(const QWidget& page, bool cornerButton)
{
    for (const char* name : {"CalibrationView1", "CalibrationView2"}) {
        auto* view = Named<QTableView>(page, name);
        ASSERT_NE(view, nullptr) << name;
        EXPECT_EQ(view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff) << name;
        EXPECT_FALSE(view->showGrid()) << name;
        EXPECT_EQ(view->isCornerButtonEnabled(), cornerButton) << name;
    }
}

// The latest-values tree: items, not rows, are selected; a flat list.
inline void ExpectLatestValuesTree(const QWidget& page, bool headerShown)
{
    auto* tree = Named<QTreeView>(page, "dataTreeView");
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->selectionBehavior(), QAbstractItemView::SelectItems);
    EXPECT_FALSE(tree->rootIsDecorated());
    EXPECT_TRUE(tree->uniformRowHeights());
    EXPECT_FALSE(tree->itemsExpandable());
    EXPECT_EQ(tree->header()->isHidden(), !headerShown);
}

// Checking the channel radio lets the user choose the channel; "Off" takes
// the choice away again. The form does this itself, with no page code.
inline void ExpectChannelFollowsRadio(const QWidget& page)
{
    auto* channel = Named<QAbstractButton>(page, "CalCurrentChannelRadio");
    auto* off = Named<QAbstractButton>(page, "CalCurrentOffRadio");
    auto* edit = Named<QWidget>(page, "CalCurrentChannelEdit");
    ASSERT_TRUE(channel && off && edit);
    EXPECT_TRUE(off->isChecked());
    EXPECT_FALSE(edit->isEnabled());
    channel->click();
    EXPECT_TRUE(channel->isChecked());
    EXPECT_FALSE(off->isChecked());
    EXPECT_TRUE(edit->isEnabled());
    off->click();
    EXPECT_FALSE(channel->isChecked());
    EXPECT_FALSE(edit->isEnabled());
}

// Every text the translation sets, by object: captions, tool tips,
// suffixes, special texts, tab titles, the items the form holds and the
// window title.
inline std::map<std::string, std::string> Texts(const QWidget& page)
{
    std::map<std::string, std::string> texts;
    texts["windowTitle"] = Str(page.windowTitle());
    for (QWidget* w : page.findChildren<QWidget*>()) {
        const std::string name = Str(w->objectName());
        if (name.empty() || name.rfind("qt_", 0) == 0)
            continue;
        texts[name + ".text"] = Str(Caption(w));
        texts[name + ".toolTip"] = Str(w->toolTip());
        if (auto* box = qobject_cast<QAbstractSpinBox*>(w)) {
            texts[name + ".suffix"] = Str(box->property("suffix").toString());
            texts[name + ".special"] = Str(box->specialValueText());
        }
        if (auto* tabs = qobject_cast<QTabWidget*>(w))
            for (int i = 0; i < tabs->count(); ++i)
                texts[name + ".tab" + std::to_string(i)] = Str(tabs->tabText(i));
        if (auto* combo = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < combo->count(); ++i)
                texts[name + ".item" + std::to_string(i)] = Str(combo->itemText(i));
    }
    return texts;
}

inline void Scribble(QWidget& page)
{
    const QString x = QStringLiteral("x");
    page.setWindowTitle(x);
    for (QWidget* w : page.findChildren<QWidget*>()) {
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        if (!w->toolTip().isEmpty())
            w->setToolTip(x);
        if (auto* box = qobject_cast<QGroupBox*>(w))
            box->setTitle(x);
        else if (!Caption(w).isEmpty())
            w->setProperty("text", x);
        if (auto* box = qobject_cast<QAbstractSpinBox*>(w)) {
            if (!box->property("suffix").toString().isEmpty())
                box->setProperty("suffix", x);
            if (!box->specialValueText().isEmpty())
                box->setSpecialValueText(x);
        }
        if (auto* tabs = qobject_cast<QTabWidget*>(w))
            for (int i = 0; i < tabs->count(); ++i)
                tabs->setTabText(i, x);
        if (auto* combo = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < combo->count(); ++i)
                combo->setItemText(i, x);
    }
}

// The page widget gets the form's name unless it has one; the translation
// sets the window title and puts back every text of the form.
template <typename Form>
void ExpectNamingAndTranslation(const char* objectName, const char* windowTitle)
{
    Built<Form> unnamed;
    EXPECT_EQ(Str(unnamed.page.objectName()), objectName);
    EXPECT_EQ(Str(unnamed.page.windowTitle()), windowTitle);

    QWidget named;
    named.setObjectName(QStringLiteral("PageOfTheShell"));
    Form form;
    form.setupUi(&named);
    EXPECT_EQ(Str(named.objectName()), "PageOfTheShell");

    const std::map<std::string, std::string> before = Texts(unnamed.page);
    Scribble(unnamed.page);
    ASSERT_NE(Texts(unnamed.page), before);
    unnamed.form.retranslateUi(&unnamed.page);
    EXPECT_EQ(Texts(unnamed.page), before);
}

// Items as the page will put them in, so that the renders show the form as
// the user sees it; nothing here is checked.
struct Dressing
{
    const char* name;
    QStringList items;            // combo items, or the header of a view
    int rows = 0;                 // the rows of a view
    const char* corner = nullptr; // the text of a view's corner button
    bool hidden = false;          // hidden by the page
};

inline void Dress(QWidget& page, const std::vector<Dressing>& dressing)
{
    for (const Dressing& d : dressing) {
        QWidget* w = Named<QWidget>(page, d.name);
        if (!w)
            continue;
        if (d.hidden)
            w->hide();
        if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
            auto* model = new QStandardItemModel(d.rows, d.items.size(), view);
            model->setHorizontalHeaderLabels(d.items);
            for (int r = 0; r < d.rows; ++r)
                for (int c = 0; c < d.items.size(); ++c)
                    model->setItem(
                        r, c,
                        new QStandardItem(c == 0 && d.items.size() > 1 ? QString::number(r + 1) : QStringLiteral("1")));
            view->setModel(model);
            if (d.corner)
                view->setProperty("cornerButtonText", QString::fromUtf8(d.corner));
            if (auto* tree = qobject_cast<QTreeView*>(view)) {
                tree->header()->show();
                tree->setColumnWidth(0, 75);
            }
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            combo->addItems(d.items);
        }
    }
}

// The page as drawn, then each further tab of each tab widget, saved as
// <form>.png and <form>_<tab>.png; only the size is checked, the pixels
// depend on the machine's fonts and style.
inline void SaveShot(QWidget* widget, const QString& dir, const QString& name)
{
    TestSupport::WaitFor([] { return false; }, 50);
    const QPixmap picture = widget->grab();
    EXPECT_EQ(picture.size(), widget->size()) << Str(name);
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString file = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    QFile::remove(file);
    EXPECT_TRUE(picture.save(file, "PNG")) << Str(file);
}

inline void ShootTabs(QWidget& page, const char* model, const char* form)
{
    const QString dir
        = QStringLiteral(TB_BINARY_DIR "/screenshots/pages/") + QLatin1String(model) + QStringLiteral("/forms");
    page.show();
    SaveShot(&page, dir, QLatin1String(form));
    for (QTabWidget* tabs : page.findChildren<QTabWidget*>()) {
        for (int i = 1; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            SaveShot(&page, dir, QLatin1String(form) + QLatin1Char('_') + tabs->widget(i)->objectName());
        }
        tabs->setCurrentIndex(0);
    }
}

// What most of the board forms share.
namespace Shared {

const char* const BufferTip
    = "Enable buffering of time-contiguous data using the checkbox below.  Data acquisition will stop when the "
      "buffer is full.";
const char* const ContiguousTip = "Acquire a limited number of samples that are contiguous in time.";
const char* const SubsamplesTip = "Conversions per sample (averaging).";

// The unit names the pages put in the units combo: with mA for the boards
// that measure larger currents, with pA for the others.
inline QStringList UnitsWithMilli()
{
    return {QStringLiteral("A"), QStringLiteral("mA"), QStringLiteral("µA"), QStringLiteral("nA"),
            QStringLiteral("C"), QStringLiteral("µC"), QStringLiteral("nC"), QStringLiteral("pC")};
}

inline QStringList UnitsWithPico()
{
    return {QStringLiteral("A"), QStringLiteral("µA"), QStringLiteral("nA"), QStringLiteral("pA"),
            QStringLiteral("C"), QStringLiteral("µC"), QStringLiteral("nC"), QStringLiteral("pC")};
}

inline std::vector<Tab> SetupTabs()
{
    return {{"MeasuringTab", "Measuring"}, {"TriggerTab", "Trigger"}, {"AdvancedTab", "Advanced"}};
}

inline std::vector<Text> UnitsAndHighVoltage()
{
    return {{"label", "Units:"}, {"label_2", "High Voltage:"}};
}

inline std::vector<Text> DataRate()
{
    return {{"DataRateBox", "Data Rate and Range"},
            {"label_5", "Integration Time:"},
            {"label", "Range:"},
            {"label_25", "A"},
            {"label_3", "Capacitor:"},
            {"label_15", "Sample Rate:"}};
}

// The external-bias box; its title is the form's.
inline std::vector<Text> HighVoltage(const char* title)
{
    return {{"HVBox", title},
            {"HVEnableButton", "HV:", "Enable high voltage output (external bias)."},
            {"HVEdit", "", "Set high voltage output (external bias)."},
            {"label_7", "Limit:"},
            {"label_11", "Max:"},
            {"HVMaxLabel", "0 V"}};
}

inline std::vector<Spin> HighVoltageSpins()
{
    return {{"HVEdit", -5000, 5000, 0, NoTracking, " V"},
            {"HVReadback", -5000, 5000, 0, ReadOnly, " V"},
            {"HVHighLimitEdit", -5000, 5000, 0, NoTracking, " V"}};
}

inline std::vector<Spin> MeasuringSpins()
{
    return {{"IntegrationTimeEdit", 10, 100000000, 250, NoTracking, " µs"},
            {"SampleRateEdit", 0, 1000000, 1000000, ReadOnly | NoFocus, " Hz"}};
}

inline std::vector<Text> Trigger()
{
    return {{"TriggeringBox", "Triggering"},
            {"label_16", "Mode:"},
            {"AcquisitionModeCombo", "", "Select preset trigger mode."},
            {"StartTriggerSourceLabel", "Start On:", "On a start condition, the acquisition will begin."},
            {"StartOnInitRadio", "Initiate"},
            {"StartOnBNCRadio", "BNC"},
            {"StopTriggerSourceLabel",
             "Stop On:", "On a stop condition, the acquisition will stop until manually re-initiated."},
            {"StopOnBufferSizeLED", "", BufferTip},
            {"label_12", "Buffer Size:", BufferTip},
            {"BufferSizeReadback", "", BufferTip},
            {"StopOnBNCLED", "", BufferTip},
            {"label_13", "BNC:", BufferTip},
            {"BufferSetupBox", "Buffer Contiguous Data", ContiguousTip},
            {"BufferSizeLabel", "Buffer Size:"},
            {"BufferSizeEdit", "", ContiguousTip}};
}

// The optical start and stop rows; the stop label's name is the form's.
inline std::vector<Text> OpticalTrigger(const char* stopLabel)
{
    return {
        {"StartOnOpticalRadio", "Optical"}, {"StopOnOpticalLED", "", BufferTip}, {stopLabel, "Optical:", BufferTip}};
}

inline std::vector<Spin> TriggerSpins()
{
    return {{"BufferSizeReadback", 0, 65535, 2000, ReadOnly, "", "Unlimited"},
            {"BufferSizeEdit", 1, 65535, 2000, NoTracking}};
}

// An unlimited buffer read back as -1 shows as "Unlimited"; the size to
// send is at least one sample.
inline std::vector<Entry> BufferEntries()
{
    return {{"BufferSizeReadback", -1, 0, "Unlimited"},
            {"BufferSizeReadback", 0, 0, "Unlimited"},
            {"BufferSizeReadback", 1, 1, "1"},
            {"BufferSizeEdit", 0, 1, "1"},
            {"BufferSizeEdit", 70000, 65535, "65535"}};
}

inline std::vector<Text> ResetTimes()
{
    return {{"groupBox", "Reset Times (µS)"},
            {"label_8", "Cmd"},
            {"ResetTimeSmallCapLabel", "10 pF"},
            {"ResetTimeBigCapLabel", "1000 pF"},
            {"label_17", "Reset:"},
            {"label_18", "Settle:"},
            {"label_19", "Setup:"}};
}

// The command column and the read-backs of both capacitors.
inline std::vector<Spin> ResetTimeSpins(bool setupEdit)
{
    std::vector<Spin> spins = {{"ResetTimeEdit", 0, 65535, 0, NoTracking},  {"SettleTimeEdit", 0, 65535, 0, NoTracking},
                               {"ResetTimeSmall", 0, 65535, 0, ReadOnly},   {"ResetTimeBig", 0, 65535, 0, ReadOnly},
                               {"SettleTimeSmall", 0, 65535, 0, ReadOnly},  {"SettleTimeBig", 0, 65535, 0, ReadOnly},
                               {"SetupTimeReadback", 0, 65535, 0, ReadOnly}};
    if (setupEdit)
        spins.push_back({"SetupTimeEdit", 0, 65535, 0, NoTracking});
    return spins;
}

inline std::vector<Text> Calibration(const char* channelRadio)
{
    return {{"groupBox_3", "Calibration Current"},    {"CalCurrentOffRadio", "Off"},
            {"CalCurrentChannelRadio", channelRadio}, {"groupBox_2", "Calibration Factors"},
            {"SaveCalibrationButton", "Save"},        {"RecallCalibrationButton", "Load"},
            {"CalibrateButton", "Calibrate"},         {"ClearCalibrationButton", "Clear"}};
}

inline std::vector<Text> CalibrationFiles()
{
    return {{"calibration1SaveButton", "Save to file..."},
            {"calibration2SaveButton", "Save to file..."},
            {"calibration1LoadButton", "Load..."},
            {"calibration2LoadButton", "Load..."}};
}

inline std::vector<ThemeIcon> CalibrationIcons(bool files)
{
    std::vector<ThemeIcon> icons = {{"SaveCalibrationButton", "document-save"},
                                    {"RecallCalibrationButton", "document-revert"},
                                    {"CalibrateButton", "align-vertical-center"},
                                    {"ClearCalibrationButton", "run-build-clean"}};
    if (files)
        icons.insert(icons.end(), {{"calibration1SaveButton", "document-save-as"},
                                   {"calibration2SaveButton", "document-save-as"},
                                   {"calibration1LoadButton", "document-open"},
                                   {"calibration2LoadButton", "document-open"}});
    return icons;
}

inline std::vector<Dressing> DataDressing(const QStringList& units, int channels)
{
    return {{"UnitsComboBox", units}, {"dataTreeView", {QStringLiteral("Channel"), QStringLiteral("Value")}, channels}};
}

inline std::vector<Dressing> SetupDressing(const QStringList& modes, const QStringList& accumulate)
{
    const QStringList edges = {QStringLiteral("Rising Edge"), QStringLiteral("Falling Edge")};
    return {{"RangeCombo", {QStringLiteral("1.000e-09"), QStringLiteral("2.000e-04")}},
            {"CapCombo", {QStringLiteral("10 pF"), QStringLiteral("1000 pF")}},
            {"AccumulateCombo", accumulate},
            {"AcquisitionModeCombo", modes},
            {"BNCStartGateCombo", edges},
            {"OpticalStartGateCombo", edges},
            {"BNCStopGateCombo", edges},
            {"OpticalStopGateCombo", edges}};
}

inline std::vector<Dressing> CalibrationDressing(int channels)
{
    return {{"CalibrationView1", {QStringLiteral("Gain")}, channels},
            {"CalibrationView2", {QStringLiteral("Gain")}, channels}};
}

// What every board's Setup form starts with, besides its ranges.
inline std::vector<Property> SetupProperties()
{
    return {{"SampleRateEdit", "readbackField", true},
            {"BufferSizeEdit", "inputField", true},
            {"RangeCombo", "editable", true},
            {"HVEnableButton", "checkable", true},
            {"HVEnableButton", "checked", false},
            {"BufferSetupBox", "checkable", true},
            {"StartOnInitRadio", "checked", true},
            {"StartOnBNCRadio", "checked", false},
            {"BNCStartGateCombo", "enabled", false},
            {"BNCStopGateCombo", "enabled", false},
            {"StartTriggerSourceLabel", "wordWrap", true},
            {"StopTriggerSourceLabel", "wordWrap", true},
            {"line_4", "frameShape", int(QFrame::HLine)},
            {"line_4", "frameShadow", int(QFrame::Sunken)}};
}

inline std::vector<Kind> DataKinds()
{
    return {{"QLabel", {"label", "label_2"}},
            {"QComboBox", {"UnitsComboBox"}},
            {"QTreeView", {"dataTreeView"}},
            {"QSpinBox", {"HVReadback"}}};
}

// The widgets of the Setup forms' shared parts, by class.
inline std::vector<Kind> MeasuringKinds()
{
    return {{"QTabWidget", {"tabWidget"}},
            {"QWidget", {"MeasuringTab", "TriggerTab", "AdvancedTab"}},
            {"QGroupBox", {"DataRateBox"}},
            {"QSpinBox", {"IntegrationTimeEdit", "SampleRateEdit"}},
            {"QComboBox", {"RangeCombo", "CapCombo"}},
            {"QLabel", {"label_5", "label", "label_25", "label_3", "label_15"}}};
}

inline std::vector<Kind> HighVoltageKinds()
{
    return {{"QGroupBox", {"HVBox"}},
            {"QToolButton", {"HVEnableButton"}},
            {"QSpinBox", {"HVEdit", "HVReadback", "HVHighLimitEdit"}},
            {"QLabel", {"label_7", "label_11", "HVMaxLabel"}}};
}

inline std::vector<Kind> TriggerKinds()
{
    return {
        {"QGroupBox", {"TriggeringBox", "BufferSetupBox"}},
        {"QSpinBox", {"BufferSizeReadback", "BufferSizeEdit"}},
        {"QComboBox", {"AcquisitionModeCombo", "BNCStartGateCombo", "BNCStopGateCombo"}},
        {"QRadioButton", {"StartOnInitRadio", "StartOnBNCRadio"}},
        {"QwwLed", {"StopOnBufferSizeLED", "StopOnBNCLED"}},
        {"QFrame", {"line_4"}},
        {"QLabel",
         {"label_16", "StartTriggerSourceLabel", "StopTriggerSourceLabel", "label_12", "label_13", "BufferSizeLabel"}}};
}

inline std::vector<Kind> ResetTimeKinds()
{
    return {
        {"QGroupBox", {"groupBox"}},
        {"QSpinBox",
         {"ResetTimeEdit", "SettleTimeEdit", "ResetTimeSmall", "ResetTimeBig", "SettleTimeSmall", "SettleTimeBig",
          "SetupTimeReadback"}},
        {"QLabel", {"label_8", "ResetTimeSmallCapLabel", "ResetTimeBigCapLabel", "label_17", "label_18", "label_19"}}};
}

// The calibration forms with a tab per capacitor.
inline std::vector<Kind> CalibrationKinds()
{
    return {{"QGroupBox", {"groupBox_3", "groupBox_2"}},
            {"QRadioButton", {"CalCurrentOffRadio", "CalCurrentChannelRadio"}},
            {"QSpinBox", {"CalCurrentChannelEdit"}},
            {"QPushButton",
             {"SaveCalibrationButton", "RecallCalibrationButton", "CalibrateButton", "ClearCalibrationButton",
              "calibration1SaveButton", "calibration2SaveButton", "calibration1LoadButton", "calibration2LoadButton"}},
            {"QTabWidget", {"tabWidget"}},
            {"QWidget", {"Cap1CalTab", "Cap2CalTab"}},
            {"QTableView", {"CalibrationView1", "CalibrationView2"}}};
}

// The trigger grid: the mode row, "Start On:" over three rows, the line,
// "Stop On:" over three rows below it.
inline std::vector<Cell> TriggerCells(int lineRow)
{
    return {{"gridLayout_2", "label_16", 0, 0},
            {"gridLayout_2", "AcquisitionModeCombo", 0, 1, 1, 2},
            {"gridLayout_2", "StartTriggerSourceLabel", 1, 0, 3, 1},
            {"gridLayout_2", "StartOnInitRadio", 1, 1},
            {"gridLayout_2", "StartOnBNCRadio", 2, 1},
            {"gridLayout_2", "BNCStartGateCombo", 2, 2},
            {"gridLayout_2", "line_4", lineRow, 0, 1, 3},
            {"gridLayout_2", "StopTriggerSourceLabel", lineRow + 1, 0, 3, 1},
            {"gridLayout_2", "BufferSizeReadback", lineRow + 1, 2},
            {"gridLayout_2", "BNCStopGateCombo", lineRow + 2, 2}};
}

inline std::vector<Cell> OpticalTriggerCells(int lineRow)
{
    return {{"gridLayout_2", "StartOnOpticalRadio", 3, 1},
            {"gridLayout_2", "OpticalStartGateCombo", 3, 2},
            {"gridLayout_2", "OpticalStopGateCombo", lineRow + 3, 2}};
}

// The reset-time grid: the command column 1, both capacitors' read-backs in
// columns 2 and 3.
inline std::vector<Cell> ResetTimeCells(bool setupEdit)
{
    std::vector<Cell> cells = {{"gridLayout", "label_8", 0, 1},
                               {"gridLayout", "ResetTimeSmallCapLabel", 0, 2},
                               {"gridLayout", "ResetTimeBigCapLabel", 0, 3},
                               {"gridLayout", "label_17", 1, 0},
                               {"gridLayout", "ResetTimeEdit", 1, 1},
                               {"gridLayout", "ResetTimeSmall", 1, 2},
                               {"gridLayout", "ResetTimeBig", 1, 3},
                               {"gridLayout", "label_18", 2, 0},
                               {"gridLayout", "SettleTimeEdit", 2, 1},
                               {"gridLayout", "SettleTimeSmall", 2, 2},
                               {"gridLayout", "SettleTimeBig", 2, 3},
                               {"gridLayout", "label_19", 3, 0},
                               {"gridLayout", "SetupTimeReadback", 3, 2}};
    if (setupEdit)
        cells.push_back({"gridLayout", "SetupTimeEdit", 3, 1});
    return cells;
}

// The SW1 rows; without a label of its own the width row shares the
// offset's label over both rows.
inline std::vector<Cell> SW1Cells(const char* offsetLabel, const char* widthLabel, const char* offsetNote,
                                  const char* widthNote)
{
    std::vector<Cell> cells = {{"gridLayout", offsetLabel, 4, 0, widthLabel ? 1 : 2, 1},
                               {"gridLayout", "SW1OffsetEdit", 4, 1},
                               {"gridLayout", "SW1OffsetReadback", 4, 2},
                               {"gridLayout", offsetNote, 4, 3},
                               {"gridLayout", "SW1WidthEdit", 5, 1},
                               {"gridLayout", "SW1WidthReadback", 5, 2},
                               {"gridLayout", widthNote, 5, 3}};
    if (widthLabel)
        cells.push_back({"gridLayout", widthLabel, 5, 0});
    return cells;
}

// Save and Load on the first row, Calibrate and Clear on the second.
inline std::vector<Cell> CalibrationButtonCells(const char* grid)
{
    return {{grid, "SaveCalibrationButton", 0, 0},
            {grid, "RecallCalibrationButton", 0, 1},
            {grid, "CalibrateButton", 1, 0},
            {grid, "ClearCalibrationButton", 1, 1}};
}

} // namespace Shared

// A calibration form with a tab of gains per capacitor: the current source
// with its channel, the four board commands in the grid named, the file
// buttons under each table.
inline void ExpectTabbedCalibrationForm(const QWidget& page, const char* buttonGrid)
{
    ExpectKinds(page, Shared::CalibrationKinds());
    ExpectTexts(page, Join<Text>({Shared::Calibration("Channel:"), Shared::CalibrationFiles()}));
    ExpectTabs(page, "tabWidget", {{"Cap1CalTab", "Cap 1"}, {"Cap2CalTab", "Cap 2"}});
    ExpectButtonGroup(page, "CalCurrentGroup", {"CalCurrentOffRadio", "CalCurrentChannelRadio"});
    ExpectThemeIcons(page, Shared::CalibrationIcons(true));
    ExpectCalibrationViews(page, false);
    ExpectCells(page, Shared::CalibrationButtonCells(buttonGrid));
    auto* current = Named<QWidget>(page, "groupBox_3");
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->minimumHeight(), 50);
    ExpectChannelFollowsRadio(page);
}

// What every board's three forms share: the page widget's name and title,
// the translation, and the look of the Data and Setup forms.
template <typename Data, typename Setup, typename Calibration>
void ExpectFormsNamedAndTranslated(const std::string& model)
{
    ExpectNamingAndTranslation<Data>((model + "DataPage").c_str(), "Data");
    ExpectNamingAndTranslation<Setup>((model + "SetupPage").c_str(), "Setup");
    ExpectNamingAndTranslation<Calibration>((model + "CalibrationPage").c_str(), "Calibration");
}

template <typename Data, typename Setup>
void ExpectFormsLook()
{
    Built<Data> data;
    ExpectDataSetupLook(data.page);
    Built<Setup> setup;
    ExpectDataSetupLook(setup.page);
    ExpectBoldTitleOnly(setup.page, "DataRateBox");
}

// Renders of the three forms, dressed as the page fills them; the page
// hides the calibration file loaders.
template <typename Data, typename Setup, typename Calibration>
void ShootForms(const std::string& model, const std::vector<Dressing>& data, const std::vector<Dressing>& setup,
                const std::vector<Dressing>& calibration)
{
    const QString lower = QString::fromStdString(model).toLower();
    const QByteArray folder = lower.toUtf8();
    Built<Data> dataForm;
    Dress(dataForm.page, data);
    ShootTabs(dataForm.page, folder.constData(), (model + "DataPage").c_str());
    Built<Setup> setupForm;
    Dress(setupForm.page, setup);
    ShootTabs(setupForm.page, folder.constData(), (model + "SetupPage").c_str());
    Built<Calibration> calibrationForm;
    Dress(calibrationForm.page, calibration);
    for (const char* loader : {"calibration1LoadButton", "calibration2LoadButton"})
        if (QWidget* button = Named<QWidget>(calibrationForm.page, loader))
            button->hide();
    ShootTabs(calibrationForm.page, folder.constData(), (model + "CalibrationPage").c_str());
}

} // namespace BoardForms
