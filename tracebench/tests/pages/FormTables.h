// What the page form tests share: a form built on a plain page widget as the
// page builds it, tables of what each object must be and hold, the texts the
// translation step sets, and renders under build/screenshots/pages/<model>/forms/.
#pragma once

#include "support/EventLoopAndFiles.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMetaProperty>
#include <QSet>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTranslator>
#include <QVariant>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace FormTables {

// A form as a page holds it: built with setupUi on a fresh widget.
template <typename Ui>
struct Built
{
    Built() { ui.setupUi(&page); }
    QWidget page;
    Ui ui;
};

// Panels a form places (the trigger panel) are forms of their own whose
// object names may repeat the page's: an object is the form's only when no
// such panel holds it.
inline bool InPanel(const QObject* object, const QObject* page)
{
    for (const QObject* p = object->parent(); p && p != page; p = p->parent())
        if (p->inherits("Tracebench::TriggerSetupWidget"))
            return true;
    return false;
}

// The form's one object of that name (null, and a failure, when there is
// none or more than one).
template <typename T = QObject>
T* Own(const QWidget& page, const QString& name)
{
    T* found = nullptr;
    int count = page.objectName() == name ? 1 : 0;
    if (count)
        found = qobject_cast<T*>(const_cast<QWidget*>(&page));
    for (T* o : page.findChildren<T*>(name))
        if (!InPanel(o, &page)) {
            found = o;
            ++count;
        }
    EXPECT_EQ(count, 1) << "object " << name.toStdString();
    return count == 1 ? found : nullptr;
}

inline std::string Text(const QVariant& v)
{
    return v.toString().toStdString();
}

// One property of one object, as the form sets it. "class" names the
// object's class; enum and flag properties compare as numbers.
struct Prop
{
    QString object;
    const char* property;
    QVariant value;
};

inline void ExpectProps(const QWidget& page, const std::vector<Prop>& rows)
{
    for (const Prop& row : rows) {
        SCOPED_TRACE(row.object.toStdString() + "." + row.property);
        QObject* o = Own(page, row.object);
        if (!o)
            continue;
        if (qstrcmp(row.property, "class") == 0) {
            EXPECT_EQ(o->metaObject()->className(), row.value.toString().toStdString());
            continue;
        }
        const int index = o->metaObject()->indexOfProperty(row.property);
        const QVariant actual = o->property(row.property);
        ASSERT_TRUE(actual.isValid()) << "no such property";
        if (index >= 0 && (o->metaObject()->property(index).isEnumType()
                           || o->metaObject()->property(index).isFlagType())) {
            EXPECT_EQ(*static_cast<const int*>(actual.constData()), row.value.toInt());
        } else if (actual.userType() == QMetaType::Double || row.value.userType() == QMetaType::Double) {
            EXPECT_DOUBLE_EQ(actual.toDouble(), row.value.toDouble());
        } else {
            QVariant expected = row.value;
            ASSERT_TRUE(expected.convert(actual.userType())) << "value of another type";
            EXPECT_EQ(actual, expected) << Text(actual) << " != " << Text(row.value);
        }
    }
}

// The texts users read: a label's or button's text, a group box's title.
struct Shown
{
    QString object;
    QString text;
};

inline void ExpectTexts(const QWidget& page, const std::vector<Shown>& rows)
{
    for (const Shown& row : rows) {
        SCOPED_TRACE(row.object.toStdString());
        QObject* o = Own(page, row.object);
        if (!o)
            continue;
        const char* property = o->inherits("QGroupBox") ? "title" : "text";
        EXPECT_EQ(o->property(property).toString(), row.text);
    }
}

// Numeric fields: range, step, default, suffix and special value text, and
// how the user may touch them.
enum SpinFlags : unsigned {
    Editable = 0,
    ReadOnly = 1,     // read-only and without buttons
    NoFocus = 2,
    Tracking = 4,     // keyboard tracking left on
    LeftAligned = 8,
};

struct Spin
{
    QString object;
    double minimum;
    double maximum;
    double step;
    double value;
    QString suffix;
    unsigned flags;
    QString special = QString();
    int decimals = -1;  // double spin boxes only
};

inline void ExpectSpins(const QWidget& page, const std::vector<Spin>& rows)
{
    for (const Spin& row : rows) {
        SCOPED_TRACE(row.object.toStdString());
        auto* box = Own<QAbstractSpinBox>(page, row.object);
        if (!box)
            continue;
        EXPECT_DOUBLE_EQ(box->property("minimum").toDouble(), row.minimum);
        EXPECT_DOUBLE_EQ(box->property("maximum").toDouble(), row.maximum);
        EXPECT_DOUBLE_EQ(box->property("singleStep").toDouble(), row.step);
        EXPECT_DOUBLE_EQ(box->property("value").toDouble(), row.value);
        if (box->metaObject()->indexOfProperty("suffix") >= 0)
            EXPECT_EQ(box->property("suffix").toString(), row.suffix);
        else
            EXPECT_TRUE(row.suffix.isEmpty());
        EXPECT_EQ(box->specialValueText(), row.special);
        if (row.decimals >= 0)
            EXPECT_EQ(box->property("decimals").toInt(), row.decimals);
        const bool readOnly = row.flags & ReadOnly;
        EXPECT_EQ(box->isReadOnly(), readOnly);
        EXPECT_EQ(box->buttonSymbols() == QAbstractSpinBox::NoButtons, readOnly);
        EXPECT_EQ(box->focusPolicy() == Qt::NoFocus, bool(row.flags & NoFocus));
        if (!readOnly)
            EXPECT_EQ(box->keyboardTracking(), bool(row.flags & Tracking));
        const Qt::Alignment horizontal = box->alignment() & Qt::AlignHorizontal_Mask;
        if (row.flags & LeftAligned) {
            EXPECT_FALSE(horizontal & Qt::AlignRight);
        } else {
            EXPECT_TRUE(horizontal & Qt::AlignRight);
            EXPECT_TRUE(box->alignment() & Qt::AlignVCenter);
        }
    }
}

// A tab widget's pages in order, with their texts and tool tips; the
// first is current.
struct Tab
{
    QString page;
    QString text;
    QString toolTip = QString();
};

inline void ExpectTabs(const QWidget& form, const QString& tabWidget, const std::vector<Tab>& tabs)
{
    SCOPED_TRACE(tabWidget.toStdString());
    auto* w = Own<QTabWidget>(form, tabWidget);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->count(), int(tabs.size()));
    EXPECT_EQ(w->currentIndex(), 0);
    for (int i = 0; i < w->count(); ++i) {
        EXPECT_EQ(w->widget(i)->objectName(), tabs[i].page);
        EXPECT_EQ(w->tabText(i), tabs[i].text);
        EXPECT_EQ(w->widget(i)->toolTip(), tabs[i].toolTip);
    }
}

// Labels that give their field the focus.
inline void ExpectBuddies(const QWidget& page, const std::vector<std::pair<QString, QString>>& rows)
{
    for (const auto& row : rows) {
        SCOPED_TRACE(row.first.toStdString());
        auto* label = Own<QLabel>(page, row.first);
        ASSERT_NE(label, nullptr);
        ASSERT_NE(label->buddy(), nullptr);
        EXPECT_EQ(label->buddy()->objectName(), row.second);
    }
}

// Where an object sits: inside which group box, frame or tab page.
inline void ExpectInside(const QWidget& page, const QString& container, const QStringList& objects)
{
    QObject* outer = Own(page, container);
    ASSERT_NE(outer, nullptr) << container.toStdString();
    for (const QString& name : objects) {
        QObject* o = Own(page, name);
        if (!o)
            continue;
        bool inside = false;
        for (QObject* p = o->parent(); p && !inside; p = p->parent())
            inside = p == outer;
        EXPECT_TRUE(inside) << name.toStdString() << " not in " << container.toStdString();
    }
}

// Widgets shown from top to bottom in this order (the page must have been
// laid out, for example shown).
inline void ExpectTopToBottom(const QWidget& page, const QStringList& objects)
{
    int last = -1;
    QString previous;
    for (const QString& name : objects) {
        auto* w = Own<QWidget>(page, name);
        if (!w)
            continue;
        const int y = w->mapTo(&page, QPoint(0, 0)).y();
        EXPECT_GT(y, last) << name.toStdString() << " is not below " << previous.toStdString();
        last = y;
        previous = name;
    }
}

// Members of an exclusive button group.
inline void ExpectGroup(const QWidget& page, const QString& group, const QStringList& buttons)
{
    SCOPED_TRACE(group.toStdString());
    auto* g = Own<QButtonGroup>(page, group);
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->exclusive());
    QStringList members;
    for (QAbstractButton* b : g->buttons())
        members << b->objectName();
    EXPECT_EQ(members, buttons);
}

// Calibration-style tables: the header settings the forms give.
struct TableLook
{
    bool stretchLast;
    int rowHeight;      // 0: not set by the form
    int minimumRowHeight;
};

inline void ExpectTables(const QWidget& page, const QStringList& tables, TableLook look)
{
    for (const QString& name : tables) {
        SCOPED_TRACE(name.toStdString());
        auto* t = Own<QTableView>(page, name);
        if (!t)
            continue;
        EXPECT_EQ(t->horizontalHeader()->stretchLastSection(), look.stretchLast);
        if (look.rowHeight) {
            EXPECT_EQ(t->verticalHeader()->defaultSectionSize(), look.rowHeight);
            EXPECT_EQ(t->verticalHeader()->minimumSectionSize(), look.minimumRowHeight);
        }
    }
}

// A desktop icon theme holding the named icons, current while it lives:
// forms built under it show which theme icon each button asks for.
class IconTheme
{
public:
    explicit IconTheme(const QStringList& icons)
        : m_name(QIcon::themeName()), m_paths(QIcon::themeSearchPaths())
    {
        const QString theme = m_dir.path() + QStringLiteral("/formtest");
        QDir().mkpath(theme + QStringLiteral("/16x16"));
        TestSupport::WriteFile(theme + QStringLiteral("/index.theme"),
                               "[Icon Theme]\nName=formtest\nDirectories=16x16\n\n[16x16]\nSize=16\n");
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::darkGreen);
        for (const QString& icon : icons)
            image.save(theme + QStringLiteral("/16x16/") + icon + QStringLiteral(".png"));
        QIcon::setThemeSearchPaths({m_dir.path()});
        QIcon::setThemeName(QStringLiteral("formtest"));
    }
    ~IconTheme()
    {
        QIcon::setThemeSearchPaths(m_paths);
        QIcon::setThemeName(m_name);
    }

private:
    QTemporaryDir m_dir;
    QString m_name;
    QStringList m_paths;
};

// The theme icons the buttons show: none where the theme lacks one.
template <typename Ui>
void ExpectThemeIcons(const std::vector<std::pair<QString, QString>>& buttons)
{
    QStringList names;
    for (const auto& b : buttons)
        names << b.second;
    {
        IconTheme theme(names);
        Built<Ui> form;
        for (const auto& b : buttons) {
            auto* button = Own<QAbstractButton>(form.page, b.first);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->icon().name(), b.second) << b.first.toStdString();
        }
    }
    IconTheme empty({});
    Built<Ui> form;
    for (const auto& b : buttons)
        EXPECT_TRUE(Own<QAbstractButton>(form.page, b.first)->icon().pixmap(16).isNull()) << b.first.toStdString();
}

// The heights the style sheets give combos and spin boxes: at least 23
// pixels of contents (the frame comes on top) and, where the form caps
// them, no taller than that.
inline void ExpectHeights(QWidget* w, bool minimum23, bool capped)
{
    SCOPED_TRACE(w->objectName().toStdString());
    w->ensurePolished();
    if (minimum23)
        EXPECT_GE(w->minimumHeight(), 23);
    else
        EXPECT_EQ(w->minimumHeight(), 0);
    if (capped)
        EXPECT_EQ(w->maximumHeight(), w->minimumHeight());
    else
        EXPECT_EQ(w->maximumHeight(), QWIDGETSIZE_MAX);
}

// A group box whose title is drawn bold while its fields keep the
// page's normal weight.
inline void ExpectBoldTitleOnly(const QWidget& page, const QString& box)
{
    SCOPED_TRACE(box.toStdString());
    auto* group = Own<QGroupBox>(page, box);
    ASSERT_NE(group, nullptr);
    group->ensurePolished();
    EXPECT_TRUE(group->font().bold());
    for (auto* child : group->findChildren<QWidget*>()) {
        child->ensurePolished();
        EXPECT_FALSE(child->font().bold()) << child->objectName().toStdString();
    }
}

// Records what the translation step asks for, and answers with a marked
// text so that a text set any other way stands out.
class MarkingTranslator : public QTranslator
{
public:
    QString translate(const char* context, const char* source, const char* disambiguation = nullptr,
                      int n = -1) const override
    {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        if (!recording)
            return QString();
        contexts.insert(QString::fromLatin1(context));
        const QString text = QString::fromUtf8(source);
        return text.isEmpty() ? text : Mark(text);
    }
    bool isEmpty() const override { return false; }
    static QString Mark(const QString& text) { return QStringLiteral("[") + text + QStringLiteral("]"); }
    mutable QSet<QString> contexts;
    // Only the form's own step is recorded: installing a translator makes
    // the application look up texts of its own.
    bool recording = false;
};

// The visible texts of the form's own widgets: texts, titles, tool tips,
// what's-this help, suffixes, special value texts, tab texts, corner texts.
inline QStringList VisibleTexts(const QWidget& page)
{
    QStringList texts;
    auto add = [&texts](const QString& where, const QString& text) {
        if (!text.isEmpty())
            texts << where + QStringLiteral(": ") + text;
    };
    add(QStringLiteral("windowTitle"), page.windowTitle());
    for (QWidget* w : page.findChildren<QWidget*>()) {
        if (InPanel(w, &page) || w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        const QString n = w->objectName();
        if (auto* l = qobject_cast<QLabel*>(w))
            add(n, l->text());
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            add(n, b->text());
        if (auto* g = qobject_cast<QGroupBox*>(w))
            add(n, g->title());
        add(n + QStringLiteral(".toolTip"), w->toolTip());
        add(n + QStringLiteral(".whatsThis"), w->whatsThis());
        if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) {
            add(n + QStringLiteral(".special"), s->specialValueText());
            if (s->metaObject()->indexOfProperty("suffix") >= 0)
                add(n + QStringLiteral(".suffix"), s->property("suffix").toString());
        }
        if (auto* t = qobject_cast<QTabWidget*>(w))
            for (int i = 0; i < t->count(); ++i)
                add(n + QStringLiteral(".tab"), t->tabText(i));
        if (w->metaObject()->indexOfProperty("cornerButtonText") >= 0)
            add(n + QStringLiteral(".corner"), w->property("cornerButtonText").toString());
    }
    return texts;
}

// Runs the form's translation step under a marking translator: every
// visible text must come out marked, and all under the form's own context.
template <typename Ui>
void ExpectAllTextsTranslated(Built<Ui>& form, const QString& context)
{
    MarkingTranslator translator;
    QApplication::installTranslator(&translator);
    translator.recording = true;
    form.ui.retranslateUi(&form.page);
    translator.recording = false;
    QApplication::removeTranslator(&translator);
    EXPECT_EQ(translator.contexts, QSet<QString>{context});
    for (const QString& text : VisibleTexts(form.page)) {
        const QString value = text.mid(text.indexOf(QStringLiteral(": ")) + 2);
        EXPECT_TRUE(value.startsWith(QLatin1Char('[')) && value.endsWith(QLatin1Char(']')))
            << "not set by the translation step: " << text.toStdString();
    }
    form.ui.retranslateUi(&form.page);
}

// Fills combos with the items their page gives them, so that renders show
// the widths the page will need. Combos the form lacks are passed over.
inline void FillCombos(const QWidget& page, const std::vector<std::pair<QString, QStringList>>& combos)
{
    for (const auto& c : combos)
        for (QComboBox* combo : page.findChildren<QComboBox*>(c.first))
            if (!InPanel(combo, &page))
                combo->addItems(c.second);
}

// Stand-in contents for the views the page fills, so that a render shows
// their headers, rows and corner texts.
inline void FillViews(QWidget& page, int rows, int columns)
{
    for (auto* view : page.findChildren<QAbstractItemView*>()) {
        if (view->model() || InPanel(view, &page))
            continue;
        auto* model = new QStandardItemModel(rows, columns, &page);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                model->setItem(r, c, new QStandardItem(QString::number(r + c)));
        view->setModel(model);
    }
}

// The form shown at the width of the navigation bar it lives in and about
// the height a page gets there (more when it needs more), each tab of the
// named tab widget in turn; renders saved as
// build/screenshots/pages/<model>/forms/<form>[-<tab>].png.
inline void SaveRenders(QWidget& page, const QString& model, const QString& tabWidget = QString(),
                        int width = 250, int height = 600)
{
    const QString dir = QStringLiteral(TB_BINARY_DIR "/screenshots/pages/") + model + QStringLiteral("/forms");
    ASSERT_TRUE(QDir().mkpath(dir));
    page.show();
    ASSERT_TRUE(TestSupport::WaitFor([&page] { return page.isVisible(); }));
    auto save = [&](const QString& name) {
        page.resize(width, qMax(height, qMax(page.heightForWidth(width), page.minimumSizeHint().height())));
        QApplication::processEvents();
        const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
        EXPECT_TRUE(page.grab().save(path)) << path.toStdString();
    };
    QTabWidget* tabs = tabWidget.isEmpty() ? nullptr : Own<QTabWidget>(page, tabWidget);
    if (!tabs) {
        save(page.objectName());
        return;
    }
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        save(page.objectName() + QLatin1Char('-') + tabs->widget(i)->objectName());
    }
    tabs->setCurrentIndex(0);
}

} // namespace FormTables
