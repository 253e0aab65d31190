// Walks a device page as a user would look through it: every page of its
// navigation bar by that page's button, then every tab of its banner, each
// shown for a few refreshes and saved as a PNG under
// build/screenshots/pages/<model>/. The shots are for people to look at;
// the walk checks that each was taken, is not of one colour, and that the
// page has the room its layout needs (else its controls are squeezed over
// one another).
#pragma once

#include "support/EventLoopAndFiles.h"

#include "framework/DeviceTopBanner.h"
#include "framework/VRXHardwareManager.h"
#include "platform/QwwNavigationBar.h"

#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QLayout>
#include <QPixmap>
#include <QRegularExpression>
#include <QSet>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

namespace TestSupport {

class PageWalk {
public:
    // Refreshes a shot waits for (the pages refresh every 150 ms).
    static constexpr int kSettleMs = 500;

    explicit PageWalk(const QString& model)
        : _dir(QStringLiteral(TB_BINARY_DIR "/screenshots/pages/") + model)
    {
        QDir().mkpath(_dir);
    }

    QString folder() const { return _dir; }

    // The widget as <name>.png; empty when it could not be saved or shows
    // a single colour.
    QString Shot(QWidget* widget, const QString& name) const
    {
        WaitFor([] { return false; }, kSettleMs);
        const QString squeezed = Squeezed(widget);
        EXPECT_TRUE(squeezed.isEmpty()) << name.toStdString() << ": less room than its layout needs: "
                                        << squeezed.toStdString();
        const QImage image = widget->grab().toImage();
        if (image.isNull() || !Coloured(image))
            return QString();
        const QString file = _dir + QLatin1Char('/') + name + QStringLiteral(".png");
        QFile::remove(file);
        return image.save(file, "PNG") ? file : QString();
    }

    // Every navigation page, then every banner tab, shot as
    // "<prefix>-<nn>-<title>"; returns the files in that order (an empty
    // entry for a shot that failed).
    QStringList Walk(Tracebench::VRXHardwareManager* page, const QString& prefix) const
    {
        QStringList files;
        int step = 0;
        if (auto* bar = page->findChild<QwwNavigationBar*>()) {
            for (int index = 0; index < bar->count(); ++index) {
                if (QAbstractButton* button = bar->pageButton(index))
                    QTest::mouseClick(button, Qt::LeftButton);
                else
                    bar->setCurrentIndex(index);
                files << Shot(page, Name(prefix, ++step, bar->pageTitle(index)));
            }
        }
        if (QTabBar* tabs = page->topBanner()->tabBar()) {
            for (int index = 0; index < tabs->count(); ++index) {
                tabs->setCurrentIndex(index);
                files << Shot(page, Name(prefix, ++step, QStringLiteral("tab-") + tabs->tabText(index)));
            }
        }
        return files;
    }

    static QString Name(const QString& prefix, int step, const QString& title)
    {
        QString clean = title.toLower();
        clean.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("-"));
        return QStringLiteral("%1-%2-%3").arg(prefix).arg(step, 2, 10, QLatin1Char('0')).arg(clean);
    }

    // The page as "name WxH < WxH" when it is smaller than its layout's
    // minimum; empty when it has the room.
    static QString Squeezed(QWidget* page)
    {
        QLayout* layout = page->layout();
        if (!layout)
            return QString();
        const QSize need = layout->minimumSize();
        const QSize has = page->size();
        if (has.width() >= need.width() && has.height() >= need.height())
            return QString();
        return QStringLiteral("%1 %2x%3 < %4x%5")
            .arg(page->objectName())
            .arg(has.width())
            .arg(has.height())
            .arg(need.width())
            .arg(need.height());
    }

private:
    static bool Coloured(const QImage& image)
    {
        QSet<QRgb> colours;
        for (int y = 0; y < image.height() && colours.size() < 8; y += 5)
            for (int x = 0; x < image.width() && colours.size() < 8; x += 5)
                colours.insert(image.pixel(x, y));
        return colours.size() >= 8;
    }

    QString _dir;
};

} // namespace TestSupport
