// One system file with a board of every model behind a loop controller: each
// is built as its model with its channels, and answers once the system runs
// against the fake controller (the W53 also sends the encoder preset its
// channel asked for).
#include "tests/support/BoardTestSupport.h"
#include "tests/support/FakeLoopController.h"
#include "tests/support/TestLoopController.h"

#include <gtest/gtest.h>

#include "boards/J31/J31.h"
#include "boards/J61/J61.h"
#include "boards/J61/J61Channel.h"
#include "boards/K14/K14.h"
#include "boards/K14/K14Channel.h"
#include "boards/K88/K88.h"
#include "boards/K88/K88Channel.h"
#include "boards/Q12/Q12.h"
#include "boards/Q45/Q45.h"
#include "boards/Q46/Q46.h"
#include "boards/Q91/Q91.h"
#include "boards/QZ5/QZ5.h"
#include "boards/V17/V17.h"
#include "boards/V43/V43.h"
#include "boards/W53/W53.h"
#include "boards/W53/W53Channel.h"
#include "boards/X84/X84.h"
#include "boards/Y37/Y37.h"
#include "boards/Z66/Z66.h"
#include "system/VRXSystem.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>

using namespace HwLink;

namespace {

// Each row of this table drives the whole test for one model: it supplies the board's XML element,
// the size of the record the fake controller returns, and the class checks after loading. The file
// is loaded first and the classes are checked before anything is started. Then the system runs
// against the fake, and each board must fetch its configuration over the real path. The address
// ties the steps together, since the fake knows a board only by it, so it must be unique in the
// table.
struct Model {
    const char* type;
    uint8_t address;
    size_t configuration; // the size of its configuration record
    std::function<bool(VRXHardware*)> isModel;
    const char* channel;  // a wire of one of its channels, or none
    // Null where the channel's class is not checked. V17 has a channel but no check, so it is
    // loaded and no more.
    std::function<bool(VRXChannel*)> isChannel;
};

template <class T>
std::function<bool(VRXHardware*)> Is()
{
    // A null pointer also gives false, so a board that failed to load fails the check and does not
    // crash it.
    return [](VRXHardware* h) { return dynamic_cast<T*>(h) != nullptr; };
}

template <class T>
std::function<bool(VRXChannel*)> IsChannel()
{
    return [](VRXChannel* c) { return dynamic_cast<T*>(c) != nullptr; };
}

} // namespace

TEST(EveryBoardModel, LoadsFromASystemFileAndAnswers)
{
    const Model models[] = {
        {"V17", 1, 52, Is<V17>(), "analog_in_1", nullptr},
        {"V43", 2, 29, Is<V43>(), nullptr, nullptr},
        {"J31", 3, 96, Is<J31>(), nullptr, nullptr},
        {"Q91", 4, 2, Is<Q91>(), nullptr, nullptr},
        {"Q12", 5, 2, Is<Q12>(), nullptr, nullptr},
        {"Z66", 6, 8, Is<Z66>(), nullptr, nullptr},
        {"X84", 7, 2, Is<X84>(), nullptr, nullptr},
        {"Y37", 8, 12, Is<Y37>(), nullptr, nullptr},
        {"K14", 9, 2, Is<K14>(), "analog_out_bias", IsChannel<K14Channel>()},
        {"K88", 10, 2, Is<K88>(), "analog_in_32", IsChannel<K88Channel>()},
        {"Q45", 11, 4, Is<Q45>(), nullptr, nullptr},
        {"Q46", 12, 22, Is<Q46>(), nullptr, nullptr},
        {"W53", 13, 13, Is<W53>(), "encoder_in_1", IsChannel<W53Channel>()},
        {"J61", 14, 2, Is<J61>(), "analog_in_2", IsChannel<J61Channel>()},
        {"QZ5", 15, 2, Is<QZ5>(), nullptr, nullptr},
    };
    // Declared before the fake, whose handler refers to it, so it outlives the fake.
    std::map<uint8_t, size_t> sizes;
    std::string boards;
    for (const Model& m : models) {
        sizes[m.address] = m.configuration;
        // The type doubles as the board's name, which is how GetHardware finds it later.
        boards += std::string("<board type='") + m.type + "' name='" + m.type + "' address='" +
                  std::to_string(m.address) + "'>";
        if (m.channel)
            boards += std::string("<channels><channel name='") + m.type + "_point' wire='" + m.channel +
                      "' indexEnable='true'/></channels>";
        boards += "</board>";
    }

    LoopsTest::ScopedControllerModels controllers;
    LoopsTest::FakeLoopController fake;
    // Changes only the configuration replies and leaves the rest to the fake's own answer. A board
    // gets a zero-filled record of the size in its row, 96 bytes for J31 for example. The count
    // check comes first because at() throws for an unknown address.
    fake.SetHandler([&](const LoopsTest::Frame& frame) {
        LoopsTest::Reply reply = fake.Answer(frame);
        if (frame.loop == 1 && frame.command == VRXBoard::GET_CONFIGURATION && sizes.count(frame.address))
            reply.data.assign(sizes.at(frame.address), 0);
        return reply;
    });
    char dir[] = "/tmp/tb-every-board-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/system.xml";
    // The temporary stream closes at the end of the statement, so the file is complete before
    // LoadSystem opens it.
    std::ofstream(path) << "<system><loopcontrollers><loopcontroller name='lc' type='R22' ip='127.0.0.1' port='"
                        << fake.port() << "'><loops><loop name='l' number='1'><boards>" << boards
                        << "</boards></loop></loops></loopcontroller></loopcontrollers></system>";

    testing::internal::CaptureStdout();
    {
        // The inner block ends the system's life before the file is removed and while the fake
        // controller still exists.
        VRXSystem system;
        ASSERT_TRUE(system.LoadSystem(path.c_str())) << system.lastLoadError();
        for (const Model& m : models) {
            SCOPED_TRACE(m.type);
            VRXHardware* board = system.GetHardware(m.type);
            // This has to stop the test on failure, because the static_cast below relies on it.
            ASSERT_TRUE(m.isModel(board));
            EXPECT_EQ(static_cast<VRXBoard*>(board)->address(), m.address);
            if (m.isChannel) {
                ASSERT_EQ(board->GetChannels().size(), 1u);
                EXPECT_TRUE(m.isChannel(board->GetChannels().at(0)));
            }
        }

        ASSERT_TRUE(system.StartSystem());
        for (const Model& m : models) {
            SCOPED_TRACE(m.type);
            auto* board = static_cast<VRXBoard*>(system.GetHardware(m.type));
            VRX_Return result;
            // The blocking form: it returns once the reply has been handled, so the result can be
            // read right away.
            EXPECT_TRUE(board->GetConfiguration(&result));
            EXPECT_EQ(result.error, VRX_SUCCESS);
            EXPECT_EQ(result.source, board);
        }
        // The W53's encoder channel asked for a preset: sent after CONNECT.
        bool preset = false;
        for (const LoopsTest::Frame& frame : fake.Received())
            preset = preset || (frame.address == 13 && frame.command == W53::CONFIGURE_ENCODER &&
                                frame.data == std::vector<uint8_t>{0, 1, 0, 0, 0, 1, 0});
        EXPECT_TRUE(preset);
        EXPECT_TRUE(system.StopSystem());
    }
    testing::internal::GetCapturedStdout();
    std::remove(path.c_str());
    // rmdir removes only an empty directory, so the file has to go first.
    rmdir(dir);
}
