// What the page form tests share: a form built on a page widget, tables of
// what each widget must be and show, the look of a widget as drawn (its
// colours, never its glyphs), and renders saved under
// build/screenshots/pages/<model>/forms/.
#pragma once

#include "support/EventLoopAndFiles.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QSet>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStringList>
#include <QTest>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QVariant>
#include <QWidget>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace FormTest {

// The fixture of the form tests: numbers as the device engineer's machine
// writes them.
struct FormsTest : ::testing::Test
{
    static void SetUpTestSuite() { QLocale::setDefault(QLocale::c()); }
};

// The panels a form places (the trigger panel) hold forms of their own,
// whose object names may repeat the page's: an object is the form's own
// unless it lies inside one of them.
inline bool InPanel(const QObject* object, const QWidget& page)
{
    for (const QObject* p = object->parent(); p && p != &page; p = p->parent())
        if (p->inherits("Tracebench::TriggerSetupWidget"))
            return true;
    return false;
}

template <typename T = QWidget>
QList<T*> Own(const QWidget& page)
{
    QList<T*> own;
    for (T* object : page.findChildren<T*>())
        if (!InPanel(object, page))
            own.append(object);
    return own;
}

// The form's one object of that name.
template <typename T = QWidget>
T* Named(const QWidget& page, const char* name)
{
    T* found = nullptr;
    for (T* object : page.findChildren<T*>(QString::fromUtf8(name))) {
        if (InPanel(object, page))
            continue;
        EXPECT_EQ(found, nullptr) << "two objects named " << name;
        found = object;
    }
    return found;
}

// A form built on its own page widget, as the page base hands one out.
template <typename Form>
struct Built
{
    Built()
    {
        form.setupUi(&page);
    }
    template <typename T = QWidget>
    T* find(const char* name) const
    {
        return Named<T>(page, name);
    }
    QWidget page;
    Form form;
};

inline std::string Name(const QString& s)
{
    return s.toStdString();
}

// Every object named in the list exists on the page and is of that class.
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

// The caption of a widget: a group box's title, else its text.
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
        QObject* object = Named<QObject>(page, t.name);
        ASSERT_NE(object, nullptr) << t.name;
        EXPECT_EQ(Name(Caption(object)), t.caption) << t.name;
    }
}

// A value of one property of one widget, compared as the property's own
// type.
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
        // Enumerations and flags are given as their numbers.
        if (c.expected.userType() == QMetaType::Int && actual.userType() != QMetaType::Int) {
            ASSERT_TRUE(actual.canConvert<int>()) << c.name << "." << c.property;
            EXPECT_EQ(actual.toInt(), c.expected.toInt()) << c.name << "." << c.property;
            continue;
        }
        QVariant expected = c.expected;
        ASSERT_TRUE(expected.convert(actual.userType())) << c.name << "." << c.property;
        EXPECT_EQ(actual, expected) << c.name << "." << c.property << ": "
                                    << Name(actual.toString()) << " != " << Name(c.expected.toString());
    }
}

// Ranges, steps, decimals, initial values, suffixes and special texts of
// spin boxes. Decimals -1: not a double spin box.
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
        QObject* box = Named<QAbstractSpinBox>(page, r.name);
        ASSERT_NE(box, nullptr) << r.name;
        EXPECT_EQ(box->property("minimum").toDouble(), r.minimum) << r.name;
        EXPECT_EQ(box->property("maximum").toDouble(), r.maximum) << r.name;
        EXPECT_EQ(box->property("singleStep").toDouble(), r.step) << r.name;
        EXPECT_EQ(box->property("value").toDouble(), r.value) << r.name;
        if (r.decimals >= 0)
            EXPECT_EQ(box->property("decimals").toInt(), r.decimals) << r.name;
        EXPECT_EQ(Name(box->property("suffix").toString()), r.suffix) << r.name;
        EXPECT_EQ(Name(box->property("specialValueText").toString()), r.specialText) << r.name;
    }
}

// A value given to a spin box and what the box then holds and shows.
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
        QAbstractSpinBox* box = Named<QAbstractSpinBox>(page, e.name);
        ASSERT_NE(box, nullptr) << e.name;
        box->setProperty("value", e.given);
        EXPECT_EQ(box->property("value").toDouble(), e.held) << e.name << " given " << e.given;
        EXPECT_EQ(Name(box->text()), e.shown) << e.name << " given " << e.given;
    }
}

// Read-only displays: no step buttons, read-only; editors: the value is
// taken when editing finishes.
inline void ExpectReadOnlyDisplays(const QWidget& page, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        auto* box = Named<QAbstractSpinBox>(page, name);
        ASSERT_NE(box, nullptr) << name;
        EXPECT_TRUE(box->isReadOnly()) << name;
        EXPECT_EQ(box->buttonSymbols(), QAbstractSpinBox::NoButtons) << name;
    }
}

inline void ExpectNoKeyboardTracking(const QWidget& page, std::initializer_list<const char*> names, bool off = true)
{
    for (const char* name : names) {
        auto* box = Named<QAbstractSpinBox>(page, name);
        ASSERT_NE(box, nullptr) << name;
        EXPECT_EQ(box->keyboardTracking(), !off) << name;
    }
}

// An editor without keyboard tracking reports nothing while the user types
// and the typed value once when Return finishes the edit.
inline void ExpectTakenWhenEditingFinishes(const QWidget& page, const char* name, const QString& typed, int value)
{
    auto* box = Named<QSpinBox>(page, name);
    ASSERT_NE(box, nullptr) << name;
    QSignalSpy changed(box, QOverload<int>::of(&QSpinBox::valueChanged));
    box->selectAll();
    QTest::keyClicks(box, typed);
    EXPECT_EQ(changed.count(), 0) << name;
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_EQ(changed.count(), 1) << name;
    EXPECT_EQ(changed[0][0].toInt(), value) << name;
}

// A read-only display takes no keys.
inline void ExpectKeysIgnored(const QWidget& page, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        auto* display = Named<QSpinBox>(page, name);
        ASSERT_NE(display, nullptr) << name;
        const int before = display->value();
        QTest::keyClick(display, Qt::Key_Up);
        QTest::keyClicks(display, QStringLiteral("7"));
        QTest::keyClick(display, Qt::Key_Return);
        EXPECT_EQ(display->value(), before) << name;
    }
}

// Every spin box of the page shows its number right-aligned unless named.
inline void ExpectSpinBoxesRightAligned(const QWidget& page, std::initializer_list<const char*> leftAligned = {})
{
    QSet<QString> left;
    for (const char* name : leftAligned)
        left.insert(QLatin1String(name));
    for (QAbstractSpinBox* box : Own<QAbstractSpinBox>(page)) {
        const Qt::Alignment horizontal = box->alignment() & Qt::AlignHorizontal_Mask;
        if (left.contains(box->objectName()))
            EXPECT_EQ(horizontal, Qt::AlignLeft) << Name(box->objectName());
        else
            EXPECT_EQ(horizontal, Qt::AlignRight) << Name(box->objectName());
    }
}

// Buttons take their icon from the desktop theme by name and show none
// when the theme lacks it.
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
            EXPECT_EQ(Name(button->icon().name()), i.icon) << i.name;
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
        EXPECT_EQ(Name(label->buddy()->objectName()), b.buddy) << b.label;
    }
}

struct Tab
{
    const char* page;
    const char* title;
    const char* toolTip;
};

// The tabs of a tab widget in order, the first one current.
inline void ExpectTabs(const QWidget& page, const char* name, const std::vector<Tab>& tabs)
{
    auto* widget = Named<QTabWidget>(page, name);
    ASSERT_NE(widget, nullptr) << name;
    EXPECT_EQ(widget->currentIndex(), 0) << name;
    ASSERT_EQ(widget->count(), int(tabs.size())) << name;
    for (int i = 0; i < widget->count(); ++i) {
        EXPECT_EQ(Name(widget->widget(i)->objectName()), tabs[i].page) << name << " " << i;
        EXPECT_EQ(Name(widget->tabText(i)), tabs[i].title) << tabs[i].page;
        EXPECT_EQ(Name(widget->tabToolTip(i)), tabs[i].toolTip) << tabs[i].page;
    }
}

// The widgets hidden on their own (tab pages behind the current one
// included, Qt's own parts of views left out), by name, sorted.
inline std::string ExplicitlyHidden(const QWidget& page)
{
    QStringList hidden;
    for (QWidget* w : Own<QWidget>(page))
        if (w->isHidden() && !w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
            hidden.append(w->objectName());
    hidden.sort();
    return Name(hidden.join(QLatin1Char(' ')));
}

// The share of a widget's drawn pixels close to a colour, and whether any
// pixel is ink of a hue: what a style sheet makes of a widget, whatever the
// font draws.
struct Look
{
    explicit Look(QWidget* widget) : image(widget->grab().toImage().convertToFormat(QImage::Format_RGB32)) {}

    double share(QRgb colour, int tolerance = 12) const
    {
        if (image.isNull())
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
    // Anti-aliased strokes of a colour over another keep their hue.
    bool greenInk() const
    {
        return any([](QRgb p) { return qGreen(p) > 100 && qRed(p) < qGreen(p) / 3 && qBlue(p) < qGreen(p) / 3; });
    }
    bool redInk() const
    {
        return any([](QRgb p) { return qRed(p) > 100 && qGreen(p) < qRed(p) / 3 && qBlue(p) < qRed(p) / 3; });
    }
    bool greyInk() const
    {
        return any([](QRgb p) {
            return qRed(p) > 60 && qRed(p) < 200 && qAbs(qRed(p) - qGreen(p)) < 10 && qAbs(qGreen(p) - qBlue(p)) < 10;
        });
    }
    template <typename Test>
    bool any(Test test) const
    {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (test(image.pixel(x, y)))
                    return true;
        return false;
    }
    QImage image;
};

const QRgb Black = qRgb(0, 0, 0);
const QRgb White = qRgb(255, 255, 255);

// Displays drawn green on black, whatever their text.
inline void ExpectGreenOnBlack(const QWidget& page, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        QWidget* display = Named(page, name);
        ASSERT_NE(display, nullptr) << name;
        Look look(display);
        EXPECT_GT(look.share(Black), 0.5) << name;
        EXPECT_TRUE(look.greenInk()) << name;
    }
}

// Items as the page will put them in: views get rows of the size they will
// show and combos their widest item, so that the renders show the form as
// the user sees it. Nothing here is checked.
struct Dressing
{
    const char* name;
    int rows;
    QStringList columns; // views; for combos the items
    bool numbered = false; // the first column counts the rows
};

inline void Dress(QWidget& page, const std::vector<Dressing>& dressing)
{
    for (const Dressing& d : dressing) {
        QWidget* w = Named<QWidget>(page, d.name);
        if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
            auto* model = new QStandardItemModel(d.rows, d.columns.size(), view);
            model->setHorizontalHeaderLabels(d.columns);
            for (int r = 0; r < d.rows; ++r)
                for (int c = 0; c < d.columns.size(); ++c)
                    model->setItem(r, c, new QStandardItem(c == 0 && d.numbered ? QString::number(r + 1)
                                                                                : QStringLiteral("1")));
            view->setModel(model);
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            combo->addItems(d.columns);
        }
    }
}

// The page as drawn, each tab of each tab widget in turn, saved as
// <form>_<tab>.png; only the size is checked, the pixels depend on the fonts
// and the style of the machine.
inline void SaveShot(QWidget* widget, const QString& dir, const QString& name)
{
    TestSupport::WaitFor([] { return false; }, 50);
    const QPixmap picture = widget->grab();
    EXPECT_EQ(picture.size(), widget->size()) << Name(name);
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString file = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    QFile::remove(file);
    EXPECT_TRUE(picture.save(file, "PNG")) << Name(file);
}

inline void ShootTabs(QWidget& page, const char* model, const char* form)
{
    const QString dir = QStringLiteral(TB_BINARY_DIR "/screenshots/pages/") + QLatin1String(model)
        + QStringLiteral("/forms");
    page.show();
    const QList<QTabWidget*> tabWidgets = Own<QTabWidget>(page);
    SaveShot(&page, dir, QLatin1String(form));
    for (QTabWidget* tabs : tabWidgets) {
        for (int i = 1; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            SaveShot(&page, dir, QLatin1String(form) + QLatin1Char('_') + tabs->widget(i)->objectName());
        }
        tabs->setCurrentIndex(0);
    }
}

} // namespace FormTest
