// Opening a device's page: the controllers get their own pages from the
// registry, and a page class that throws or makes no page leaves the
// device with a placeholder that says why.
#include "support/ScratchHome.h"

#include "pages/nx/R47/R47Manager.h"
#include "pages/nx/R58/R58Manager.h"
#include "shell/PageRegistry.h"
#include "shell/PlaceholderPage.h"

#include "nx/R47/R47.h"
#include "nx/R58/R58.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <stdexcept>

using Tracebench::CreateDevicePage;
using Tracebench::DevicePage;
using Tracebench::PageCreator;

// The two pages are opened with different factory flags, so the test also shows that the flag
// reaches the page. The pages are declared after their devices and are therefore destroyed before
// them.
TEST(PageCreation, TheControllersHaveTheirPages)
{
    TestSupport::ScratchHome home;
    HwLink::R58 r58("127.0.0.1", "bench-r58");
    HwLink::R47 r47("127.0.0.1", "bench-r47");
    std::unique_ptr<DevicePage> r58Page(CreateDevicePage(&r58, false).page);
    std::unique_ptr<DevicePage> r47Page(CreateDevicePage(&r47, true).page);
    // The cast gives null for any other class, a placeholder included. It has to be a fatal check
    // because the same cast is dereferenced below.
    ASSERT_NE(qobject_cast<Tracebench::R58Manager*>(r58Page.get()), nullptr);
    ASSERT_NE(qobject_cast<Tracebench::R47Manager*>(r47Page.get()), nullptr);
    EXPECT_FALSE(qobject_cast<Tracebench::R58Manager*>(r58Page.get())->IsFactoryMode());
    EXPECT_TRUE(qobject_cast<Tracebench::R47Manager*>(r47Page.get())->IsFactoryMode());
}

TEST(PageCreation, APageThatCannotBeMadeLeavesAPlaceholderWithTheReason)
{
    TestSupport::ScratchHome home;
    HwLink::R58 device("127.0.0.1", "bench-r58");
    // One row for each way a creator can fail. bad_alloc is a std::exception too but has its own
    // text, whereas the runtime_error's message is taken over: "no form" ends the sentence as "no
    // form.". The thrown 7 has no message to show, and a null page is reported without any
    // exception.
    const struct {
        const char* name;
        PageCreator creator;
        const char* text;
    } cases[] = {
        {"no memory", [](HwLink::VRXHardware*, bool) -> DevicePage* { throw std::bad_alloc(); },
         "The page of this device could not be opened: not enough memory."},
        {"an error", [](HwLink::VRXHardware*, bool) -> DevicePage* { throw std::runtime_error("no form"); },
         "The page of this device could not be opened: no form."},
        {"something else", [](HwLink::VRXHardware*, bool) -> DevicePage* { throw 7; },
         "The page of this device could not be opened: its page class failed."},
        {"no page", [](HwLink::VRXHardware*, bool) -> DevicePage* { return nullptr; },
         "The page of this device could not be opened: its page class made no page."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PageCreator previous = Tracebench::RegisterPage(R58_DEVICE, c.creator);
        std::unique_ptr<DevicePage> page(CreateDevicePage(&device, false).page);
        // Put back before the checks: a failed ASSERT leaves the test at once, and the failing
        // creator would stay registered for later tests.
        Tracebench::RegisterPage(R58_DEVICE, previous);
        ASSERT_NE(qobject_cast<Tracebench::PlaceholderPage*>(page.get()), nullptr);
        EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("PlaceholderText"))->text(), QString::fromUtf8(c.text));
    }
}
