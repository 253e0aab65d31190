// What the board pages' form tests share: a form built on a page widget as
// the page base hands one out, tables of what each named widget is, says
// and holds, the look a style sheet gives a widget (colours, never glyphs),
// and renders saved under build/screenshots/pages/<model>/forms/.
#pragma once

#include "support/EventLoopAndFiles.h"

#include "framework/DataItemDelegate.h"

#include "widgets/QScienceSpinBox.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPixmap>
#include <QSet>
#include <QStandardItemModel>
#include <QStringList>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTranslator>
#include <QTreeView>
#include <QVariant>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace BoardForms {

inline std::string Str(const QString& s)
{
    return s.toStdString();
}

// The form's one object of that name.
template <typename T = QObject>
T* Named(const QWidget& page, const char* name)
{
    const QList<T*> found = page.findChildren<T*>(QString::fromUtf8(name));
    EXPECT_LE(found.size(), 1) << "more than one object named " << name;
    return found.isEmpty() ? nullptr : found.first();
}

// A form built on its own page widget, as the page base hands one out.
template <typename Form>
struct Built
{
    Built() { form.setupUi(&page); }
    template <typename T = QWidget>
    T* find(const char* name) const
    {
        return Named<T>(page, name);
    }
    QWidget page;
    Form form;
};

// Numbers as the tables give them, whatever the machine's locale.
struct CLocale : ::testing::Test
{
    static void SetUpTestSuite() { QLocale::setDefault(QLocale::c()); }
};

// Every object named exists once and is of that class.
struct Kind
{
    const char* className;
    std::vector<const char*> names;
};

inline void ExpectKinds(const QWidget& page, const std::vector<Kind>& kinds)
{
    for (const Kind& kind : kinds)
        for (const char* name : kind.names) {
            QObject* object = Named(page, name);
            ASSERT_NE(object, nullptr) << name;
            EXPECT_STREQ(object->metaObject()->className(), kind.className) << name;
        }
}

// What a widget says: a group box's title, else its text.
inline QString Caption(const QObject* object)
{
    if (auto* box = qobject_cast<const QGroupBox*>(object))
        return box->title();
    return object->property("text").toString();
}

struct Text
{
    const char* name;
    const char* caption; // UTF-8
};

inline void ExpectCaptions(const QWidget& page, const std::vector<Text>& texts)
{
    for (const Text& t : texts) {
        QObject* object = Named(page, t.name);
        ASSERT_NE(object, nullptr) << t.name;
        EXPECT_EQ(Str(Caption(object)), t.caption) << t.name;
    }
}

// One property of one object, compared as the property's own type;
// enumerations and flags are given as their numbers.
struct Property
{
    const char* name;
    const char* property;
    QVariant expected;
};

inline void ExpectProperties(const QWidget& page, const std::vector<Property>& cases)
{
    for (const Property& c : cases) {
        QObject* object = Named(page, c.name);
        ASSERT_NE(object, nullptr) << c.name;
        const QVariant actual = object->property(c.property);
        ASSERT_TRUE(actual.isValid()) << c.name << "." << c.property;
        if (c.expected.userType() == QMetaType::Int && actual.userType() != QMetaType::Int) {
            EXPECT_EQ(actual.toInt(), c.expected.toInt()) << c.name << "." << c.property;
            continue;
        }
        QVariant expected = c.expected;
        ASSERT_TRUE(expected.convert(actual.userType())) << c.name << "." << c.property;
        EXPECT_EQ(actual, expected) << c.name << "." << c.property << ": " << Str(actual.toString());
    }
}

// The same property with the same value on several objects.
inline void ExpectAll(const QWidget& page, const char* property, const QVariant& expected,
                      const std::vector<const char*>& names)
{
    std::vector<Property> cases;
    for (const char* name : names)
        cases.push_back({name, property, expected});
    ExpectProperties(page, cases);
}

// Spin boxes: range, step, starting value, decimals (-1: not a double spin
// box), suffix and special value text.
struct Range
{
    const char* name;
    double minimum;
    double maximum;
    double step;
    double value;
    int decimals;
    const char* suffix;
    const char* specialText;
};

inline void ExpectRanges(const QWidget& page, const std::vector<Range>& ranges)
{
    for (const Range& r : ranges) {
        auto* box = Named<QAbstractSpinBox>(page, r.name);
        ASSERT_NE(box, nullptr) << r.name;
        EXPECT_EQ(box->property("minimum").toDouble(), r.minimum) << r.name;
        EXPECT_EQ(box->property("maximum").toDouble(), r.maximum) << r.name;
        EXPECT_EQ(box->property("singleStep").toDouble(), r.step) << r.name;
        EXPECT_EQ(box->property("value").toDouble(), r.value) << r.name;
        if (r.decimals >= 0) {
            EXPECT_EQ(box->property("decimals").toInt(), r.decimals) << r.name;
        }
        EXPECT_EQ(Str(box->property("suffix").toString()), r.suffix) << r.name;
        EXPECT_EQ(Str(box->specialValueText()), r.specialText) << r.name;
    }
}

// A value given to a spin box, what it then holds and what it shows.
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

// Exponent fields: built as plain spin boxes with additive steps, then
// switched to exponent notation with that many digits after the point.
struct Science
{
    const char* name;
    int digits;
};

inline void ExpectScienceFields(const QWidget& page, const std::vector<Science>& fields)
{
    for (const Science& s : fields) {
        auto* box = Named<PlotKit::QScienceSpinBox>(page, s.name);
        ASSERT_NE(box, nullptr) << s.name;
        EXPECT_FALSE(box->standardOperation()) << s.name;
        EXPECT_TRUE(box->additiveStepStyle()) << s.name;
        EXPECT_EQ(box->decimals(), s.digits) << s.name;
    }
}

// Live readings: read-only and without step buttons.
inline void ExpectReadings(const QWidget& page, const std::vector<const char*>& names)
{
    for (const char* name : names) {
        auto* box = Named<QAbstractSpinBox>(page, name);
        ASSERT_NE(box, nullptr) << name;
        EXPECT_TRUE(box->isReadOnly()) << name;
        EXPECT_EQ(box->buttonSymbols(), QAbstractSpinBox::NoButtons) << name;
    }
}

// Every spin box of the page right-aligned and vertically centred, but the
// ones named.
inline void ExpectSpinBoxesRightAligned(const QWidget& page, const std::vector<const char*>& except = {})
{
    QSet<QString> left;
    for (const char* name : except)
        left.insert(QString::fromUtf8(name));
    for (QAbstractSpinBox* box : page.findChildren<QAbstractSpinBox*>()) {
        if (left.contains(box->objectName()))
            continue;
        EXPECT_EQ(box->alignment(), Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter) << Str(box->objectName());
    }
}

// Buttons take a theme icon by name and show none when the theme lacks it.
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
        const bool themed = QIcon::hasThemeIcon(QString::fromUtf8(i.icon));
        EXPECT_EQ(button->icon().isNull(), !themed) << i.name;
        if (themed) {
            EXPECT_EQ(Str(button->icon().name()), i.icon) << i.name;
        }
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

// The widgets named, in the order Tab walks them from the first.
inline void ExpectTabOrder(const QWidget& page, const std::vector<const char*>& order)
{
    QList<QWidget*> wanted;
    for (const char* name : order) {
        auto* w = Named<QWidget>(page, name);
        ASSERT_NE(w, nullptr) << name;
        wanted.append(w);
    }
    std::vector<std::string> walked;
    QWidget* w = wanted.first();
    do {
        if (wanted.contains(w))
            walked.push_back(Str(w->objectName()));
        w = w->nextInFocusChain();
    } while (w != wanted.first());
    EXPECT_EQ(walked, std::vector<std::string>(order.begin(), order.end()));
}

// Where a grid places a widget and how many rows and columns it spans.
struct Cell
{
    const char* name;
    int row;
    int column;
    int rows = 1;
    int columns = 1;
};

// The cells of the grid laid out on the widget named.
inline void ExpectCells(const QWidget& page, const char* owner, const std::vector<Cell>& cells)
{
    auto* w = Named<QWidget>(page, owner);
    ASSERT_NE(w, nullptr) << owner;
    auto* grid = qobject_cast<QGridLayout*>(w->layout());
    ASSERT_NE(grid, nullptr) << owner;
    for (const Cell& c : cells) {
        const int at = grid->indexOf(Named<QWidget>(page, c.name));
        ASSERT_GE(at, 0) << c.name;
        int row, column, rows, columns;
        grid->getItemPosition(at, &row, &column, &rows, &columns);
        EXPECT_EQ(std::vector<int>({row, column, rows, columns}), std::vector<int>({c.row, c.column, c.rows, c.columns}))
            << c.name;
    }
}

struct Tab
{
    const char* page;
    const char* title;
};

// The tabs in order, the first one current.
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

// The buttons of a button group, in the order they were added.
inline void ExpectGroup(const QWidget& page, const char* group, const std::vector<const char*>& buttons)
{
    auto* g = Named<QButtonGroup>(page, group);
    ASSERT_NE(g, nullptr) << group;
    EXPECT_EQ(g->parent(), &page) << group;
    std::vector<std::string> names;
    for (QAbstractButton* b : g->buttons())
        names.push_back(Str(b->objectName()));
    EXPECT_EQ(names, std::vector<std::string>(buttons.begin(), buttons.end())) << group;
}

// A form built on a page widget that has a name already leaves the name
// as it is; pages name their widgets after the board they show.
template <typename Form>
void ExpectKeepsAGivenObjectName(const char* given)
{
    QWidget page;
    page.setObjectName(QString::fromUtf8(given));
    Form form;
    form.setupUi(&page);
    EXPECT_EQ(Str(page.objectName()), given);
}

// Asks for every text in a context it records and marks what it gives, so
// that a test sees which context a form translates in and which texts it
// leaves out.
class RecordingTranslator : public QTranslator
{
public:
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        contexts.insert(QString::fromUtf8(context));
        return QStringLiteral("[") + QString::fromUtf8(source) + QStringLiteral("]");
    }
    mutable QSet<QString> contexts;
};

// retranslateUi translates in the form's own context and sets the texts
// named again; the window title among them.
template <typename Form>
void ExpectRetranslatedInOwnContext(const char* context, const std::vector<Text>& texts)
{
    Built<Form> f;
    RecordingTranslator translator;
    QCoreApplication::installTranslator(&translator);
    // The application asks its own texts when a translator comes.
    translator.contexts.clear();
    f.form.retranslateUi(&f.page);
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ(translator.contexts, QSet<QString>{QString::fromUtf8(context)});
    EXPECT_TRUE(f.page.windowTitle().startsWith(QLatin1Char('['))) << Str(f.page.windowTitle());
    for (const Text& t : texts) {
        QObject* object = Named(f.page, t.name);
        ASSERT_NE(object, nullptr) << t.name;
        EXPECT_EQ(Str(Caption(object)), std::string("[") + t.caption + "]") << t.name;
    }
}

// The drawn pixels of a widget: the share close to a colour, whatever the
// font draws on top.
struct Look
{
    explicit Look(QWidget* widget) : image(widget->grab().toImage().convertToFormat(QImage::Format_RGB32)) {}

    double share(QRgb colour, int tolerance = 16) const
    {
        if (image.isNull() || image.width() == 0 || image.height() == 0)
            return 0;
        qint64 near = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                if (qAbs(qRed(p) - qRed(colour)) <= tolerance && qAbs(qGreen(p) - qGreen(colour)) <= tolerance
                    && qAbs(qBlue(p) - qBlue(colour)) <= tolerance)
                    ++near;
            }
        return double(near) / (qint64(image.width()) * image.height());
    }
    // Strokes of a hue, anti-aliased over whatever lies below.
    bool greenInk() const
    {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                if (qGreen(p) > 100 && qRed(p) < qGreen(p) / 3 && qBlue(p) < qGreen(p) / 3)
                    return true;
            }
        return false;
    }
    QImage image;
};

const QRgb Black = qRgb(0, 0, 0);

// Green on black while enabled and read-only; the ordinary look once
// disabled.
inline void ExpectGreenOnBlackWhileEnabled(QWidget& page, const std::vector<const char*>& names)
{
    page.show();
    for (const char* name : names) {
        auto* w = Named<QWidget>(page, name);
        ASSERT_NE(w, nullptr) << name;
        const Look on(w);
        EXPECT_GT(on.share(Black), 0.5) << name;
        EXPECT_TRUE(on.greenInk()) << name;
        w->setEnabled(false);
        EXPECT_LT(Look(w).share(Black), 0.05) << name << " disabled";
        EXPECT_FALSE(Look(w).greenInk()) << name << " disabled";
        w->setEnabled(true);
    }
}

// An output view of the data forms: a value clicked once opens its editor
// at once, in the large font the form's sheet gives editors, while the
// captions keep the small one.
inline void ExpectOneClickOpensAnOutputEditor(QWidget& page, const QStringList& values, int clicked)
{
    auto* output = Named<QTreeView>(page, "outputView");
    ASSERT_NE(output, nullptr);
    QStandardItemModel model(values.size(), 1);
    for (int r = 0; r < values.size(); ++r)
        model.setItem(r, 0, new QStandardItem(values[r]));
    output->setModel(&model);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    const QRect cell = output->visualRect(model.index(clicked, 0));
    ASSERT_TRUE(cell.isValid());
    QTest::mouseClick(output->viewport(), Qt::LeftButton, {}, cell.center());
    auto* editor = output->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr) << "one click opens the editor";
    EXPECT_EQ(editor->text(), values[clicked]);
    editor->ensurePolished();
    EXPECT_EQ(editor->font().pointSize(), 13);
    auto* caption = Named<QLabel>(page, "label_9");
    ASSERT_NE(caption, nullptr);
    caption->ensurePolished();
    EXPECT_EQ(caption->font().pointSize(), 8);
    output->setModel(nullptr);
}

// Content as the page will put it in, so that the renders show the form
// as the user sees it; nothing here is checked.
struct Dressing
{
    const char* name;
    QStringList items; // view columns, or combo items
    int rows = 0;
};

inline void Dress(QWidget& page, const std::vector<Dressing>& dressing)
{
    for (const Dressing& d : dressing) {
        QWidget* w = Named<QWidget>(page, d.name);
        if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
            auto* model = new QStandardItemModel(d.rows, d.items.size(), view);
            model->setHorizontalHeaderLabels(d.items);
            for (int r = 0; r < d.rows; ++r)
                for (int c = 0; c < d.items.size(); ++c)
                    model->setItem(r, c, new QStandardItem(QStringLiteral("1.0000")));
            view->setModel(model);
            // Tables get the pages' delegate and are fitted to their rows
            // and columns as the pages do.
            if (auto* table = qobject_cast<QTableView*>(view)) {
                table->setItemDelegate(new Tracebench::DataItemDelegate(table));
                table->resizeRowsToContents();
                table->resizeColumnsToContents();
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

inline void ShootForm(QWidget& page, const char* model, const char* form)
{
    const QString dir = QStringLiteral(TB_BINARY_DIR "/screenshots/pages/") + QLatin1String(model)
        + QStringLiteral("/forms");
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

} // namespace BoardForms
