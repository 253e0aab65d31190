// Test main for Qt test folders: widgets and models need a QApplication.
#include <QApplication>
#include <gtest/gtest.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TB_QT_TEST_SANITIZED 1
#endif
#endif

#ifdef TB_QT_TEST_SANITIZED
// Qt 5.15's offscreen platform never deletes the screen it adds, so every
// Qt test program ends with the screen, its private part and the pointers Qt
// keeps to it, also when its tests are only listed (which runs without the
// tests' environment). Qt and the plugin have no frame pointers: a report's
// stack shows only the allocating function. A leaked object of ours is
// still reported by its own allocation.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n"
           "leak:QScreen::QScreen\n"
           "leak:QPlatformScreen::QPlatformScreen\n"
           "leak:QWindowSystemInterface::handleScreenAdded\n"
           "leak:QObject::QObject\n"
           "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n";
}
#endif

int main(int argc, char** argv)
{
#ifndef TB_QT_TEST_SANITIZED
    // Some tests draw on a real X server when the run gives them one. Under
    // the sanitizers they stay offscreen: the X and D-Bus libraries' own
    // leaks and string reads would be reported as ours.
    const QByteArray platform = qgetenv("TB_TEST_PLATFORM");
    if (!platform.isEmpty() && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", platform);
#else
    // The tests that need the X server skip here instead of failing.
    qunsetenv("TRACEBENCH_DISPLAY");
#endif
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
