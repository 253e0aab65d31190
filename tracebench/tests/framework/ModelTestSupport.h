// What the data and calibration model tests share: the sample records built
// byte by byte where the devices put their fields, a guard that fails a
// test when Qt's model checker complains, and a child process for the cases
// that need a resource limit.
#pragma once

#include "framework/J31BufferedDataModel.h"
#include "framework/J61BufferedDataModel.h"
#include "framework/K14BufferedDataModel.h"
#include "framework/K27BufferedDataModel.h"
#include "framework/K88SBufferedDataModel.h"
#include "framework/Q12BufferedDataModel.h"
#include "framework/Q45BufferedDataModel.h"
#include "framework/Q46BufferedDataModel.h"
#include "framework/Q77BufferedDataModel.h"
#include "framework/Q91BufferedDataModel.h"
#include "framework/Q99BufferedDataModel.h"
#include "framework/QZ5BufferedDataModel.h"
#include "framework/T73BufferedDataModel.h"
#include "framework/V17BufferedDataModel.h"
#include "framework/V43BufferedDataModel.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace ModelTests {

// Where each device puts its fields, written down from the device records'
// descriptions (not read from the models' own layout table).
struct RecordPlaces
{
    std::string model;
    int channels;
    int triggerAt, triggerBytes;  // trigger count
    int overrangeAt;              // overrange bit of channel 0 (byte), channel c at bit c
    std::vector<int> valueAt;     // channel c's value
    bool counts;                  // 32-bit counts instead of floats
    int acceptAt;                 // a byte the acceptance test needs non-zero, or -1
    int acceptBytes;              // 4: a float 1.0f goes there; 1: the byte 1
    bool letters;                 // channels labelled A, B, ...
    bool nx;                      // accepted by a time stamp or bit 30 of its status word
    int statusAt;                 // NX status word (bit 30), or -1
};

inline std::vector<int> run(int first, int n)
{
    std::vector<int> v;
    for (int c = 0; c < n; ++c)
        v.push_back(first + 4 * c);
    return v;
}

inline const std::vector<RecordPlaces>& AllPlaces()
{
    static const std::vector<RecordPlaces> places = {
        {"K88S", 32, 10, 1, 44, run(48, 32), false, -1, 0, false, true, 8},
        {"Q77", 128, 8, 1, 12, run(28, 128), false, -1, 0, false, true, 8},
        {"Q99", 64, 16, 1, 20, run(28, 64), false, -1, 0, false, true, 16},
        {"K27", 4, 8, 1, 10, run(36, 4), false, -1, 0, true, true, 8},
        {"T73", 4, 8, 1, 10, run(40, 4), true, 12, 1, true, false, -1},
        {"V17", 2, 12, 4, 19, run(20, 2), false, -1, 0, false, false, -1},
        {"J61", 2, 12, 4, 17, run(18, 2), false, -1, 0, false, false, -1},
        {"Q91", 32, 12, 4, 20, run(28, 32), false, 24, 4, false, false, -1},
        {"QZ5", 1, 12, 4, 17, run(18, 1), false, -1, 0, false, false, -1},
        {"K14", 1, 12, 4, 18, run(19, 1), false, -1, 0, false, false, -1},
        {"V43", 8, 12, 4, 19, run(20, 8), false, -1, 0, false, false, -1},
        {"J31", 8, 12, 4, 19, {40, 48, 28, 32, 36, 44, 52, 56}, false, -1, 0, false, false, -1},
        {"Q45", 4, 12, 4, 17, run(22, 4), false, 18, 4, true, false, -1},
        {"Q12", 2, 12, 4, 17, run(24, 2), false, 20, 4, false, false, -1},
        {"Q46", 4, 12, 4, 17, run(18, 4), false, -1, 0, true, false, -1},
    };
    return places;
}

inline const RecordPlaces& PlacesOf(const std::string& model)
{
    for (const RecordPlaces& p : AllPlaces())
        if (p.model == model)
            return p;
    static const RecordPlaces none{};
    ADD_FAILURE() << "no record places for " << model;
    return none;
}

// The value the golden records hold in channel c.
inline float GoldenValue(int c) { return float((c + 1) * 0.5 * (c % 2 ? -1 : 1)); }

// A record of type T with the given time, trigger count and values, the
// acceptance bytes set; overrange bits for the channels in `over`.
template <class T>
class RecordBuilder
{
public:
    explicit RecordBuilder(const RecordPlaces& places) : m_places(places)
    {
        std::memset(&m_record, 0, sizeof m_record);
        if (places.acceptAt >= 0) {
            if (places.acceptBytes == 4)
                put<float>(places.acceptAt, 1.0f);
            else
                bytes()[places.acceptAt] = 1;
        }
    }

    RecordBuilder& time(int32_t seconds, int32_t nanoseconds)
    {
        put<int32_t>(0, seconds);
        put<int32_t>(4, nanoseconds);
        return *this;
    }
    RecordBuilder& trigger(uint32_t count)
    {
        if (m_places.triggerBytes == 1)
            bytes()[m_places.triggerAt] = uint8_t(count);
        else
            put<uint32_t>(m_places.triggerAt, count);
        return *this;
    }
    RecordBuilder& value(int channel, double v)
    {
        if (m_places.counts)
            put<uint32_t>(m_places.valueAt[size_t(channel)], uint32_t(v));
        else
            put<float>(m_places.valueAt[size_t(channel)], float(v));
        return *this;
    }
    RecordBuilder& golden()
    {
        for (int c = 0; c < m_places.channels; ++c)
            value(c, m_places.counts ? c + 1 : GoldenValue(c));
        return *this;
    }
    RecordBuilder& over(int channel)
    {
        bytes()[m_places.overrangeAt + channel / 8] |= uint8_t(1u << (channel % 8));
        return *this;
    }
    RecordBuilder& newAcquisition()
    {
        put<uint32_t>(m_places.statusAt, get<uint32_t>(m_places.statusAt) | (1u << 30));
        return *this;
    }
    RecordBuilder& byteAt(int at, uint8_t b)
    {
        bytes()[at] = b;
        return *this;
    }
    RecordBuilder& u32At(int at, uint32_t v)
    {
        put<uint32_t>(at, v);
        return *this;
    }
    RecordBuilder& floatAt(int at, float v)
    {
        put<float>(at, v);
        return *this;
    }
    T record() const { return m_record; }
    operator T() const { return m_record; }

private:
    unsigned char* bytes() { return reinterpret_cast<unsigned char*>(&m_record); }
    template <class V>
    void put(int at, V v)
    {
        ASSERT_LE(at + int(sizeof v), int(sizeof m_record));
        std::memcpy(bytes() + at, &v, sizeof v);
    }
    template <class V>
    V get(int at)
    {
        V v;
        std::memcpy(&v, bytes() + at, sizeof v);
        return v;
    }

    const RecordPlaces& m_places;
    T m_record;
};

// Fails the running test for every complaint of Qt's model checker. The
// calibration tables answer the root's flags with "enabled", as their pages
// expect, which the checker would report each time it looks.
class CheckedModel
{
public:
    enum RootFlags { RootHasNoFlags, RootEnabled };
    explicit CheckedModel(QAbstractItemModel* model, RootFlags root = RootHasNoFlags)
    {
        s_failures = 0;
        s_rootEnabled = root == RootEnabled;
        s_previous = qInstallMessageHandler(&CheckedModel::handler);
        m_tester = new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    ~CheckedModel()
    {
        delete m_tester;
        qInstallMessageHandler(s_previous);
        EXPECT_EQ(s_failures, 0) << "the model checker complained";
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (s_rootEnabled && message.contains("flags == Qt::ItemIsDropEnabled || flags == 0"))
            return;
        if (type >= QtWarningMsg) {
            ++s_failures;
            ADD_FAILURE() << message.toStdString();
        }
        if (s_previous)
            s_previous(type, context, message);
    }
    QAbstractItemModelTester* m_tester;
    static inline int s_failures = 0;
    static inline bool s_rootEnabled = false;
    static inline QtMessageHandler s_previous = nullptr;
};

// Runs body in a child process (after the optional set-up, such as a
// resource limit) and returns its exit code, or -1 when it did not exit.
inline int RunInChild(const std::function<int()>& body)
{
    const pid_t pid = fork();
    if (pid == 0) {
        int code = 99;
        try {
            code = body();
        } catch (...) {
            code = 98;
        }
        _exit(code);
    }
    if (pid < 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace ModelTests
