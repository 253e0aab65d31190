// The model programs: interface versions, missing procedures, and every
// model stub reaching its row through our service.
#include <gtest/gtest.h>

#include <rpc/rpc.h>

#include <functional>
#include <string>
#include <vector>

#include "ProgramsTestSupport.h"
#include "rpc/VRXXdr.h"
#include "programs/K27Program.h"
#include "programs/K88SProgram.h"
#include "programs/Q77Program.h"
#include "programs/Q99Program.h"
#include "programs/R47Program.h"
#include "programs/R58Program.h"
#include "programs/T73Program.h"

using namespace HwLink;
using namespace ProgramsTest;

namespace {

// Checks seven model programs through real client stubs, first with one data-driven test and then
// with a routing test. Each table entry names a dispatch function, the interface version text it
// must report, the procedure numbers it must refuse and the stubs it must answer. The first test
// runs every entry under a test program number on its own service, with no handler installed, so a
// stub that reaches its row gets VRX_NOT_SUPPORTED. The second uses the real numbers, because two
// models share one and only the version tells them apart.
const RequestHeader kHeader = {0x0BADF00Du, 0, 0};

// Brings stubs with different parameters to one signature: each lambda fixes the header and its
// model's own arguments and leaves the result and client to the loop. The int is the RPC status.
typedef std::function<int(RPCResult*, CLIENT*)> Stub;

// Everything the first test knows about a model, so covering another model takes a new entry and
// no new test code.
struct ModelCase {
    const char* name;
    uint32_t program;
    uint32_t version;
    VRX_RPC::DispatchFunction dispatch;
    const char* interfaceVersion;
    // Procedure numbers without a row in the model's table; a call to one must be refused as
    // unavailable.
    std::vector<uint32_t> missing;
    std::vector<Stub> stubs; // RPCResult stubs; all answer 19 without a handler
};

std::vector<ModelCase> modelCases()
{
    // Lambdas capture this by value because they run after the function has returned; a reference
    // would dangle.
    InterlockCommand command = {2, 7};
    return {
        {"R58", R58_PROGRAM, R58_VERSION, &r58_service_program_1, "0.0.1.1",
         {2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 16},
         {[command](RPCResult* r, CLIENT* c) { return r58_send_interlock_command_1(kHeader, command, r, c); },
          [](RPCResult* r, CLIENT* c) { return r58_clear_nvram_1(kHeader, r, c); }}},
        {"R47", R47_PROGRAM, R47_VERSION, &r47_service_program_1, "0.0.1.0", {2, 3, 10, 14, 15}, {}},
        {"T73", T73_PROGRAM, T73_VERSION, &t73_service_program_2, "0.0.2.1", {12, 13},
         {[](RPCResult* r, CLIENT* c) { return t73_set_configuration_2(kHeader, T73VariableConfiguration{}, r, c); },
          [](RPCResult* r, CLIENT* c) { return t73_save_configuration_2(kHeader, r, c); },
          [](RPCResult* r, CLIENT* c) { return t73_set_encoder_configuration_2(kHeader, T73EncoderConfiguration{}, r, c); },
          [](RPCResult* r, CLIENT* c) {
              // Value-initialised arguments are enough here and in the other stubs: they have to
              // encode, decode and reach the right row, and without a handler their contents do
              // not affect the expected answer.
              return t73_set_test_pulse_configuration_2(kHeader, T73TestPulseConfiguration{}, r, c);
          },
          [](RPCResult* r, CLIENT* c) { return t73_set_calibration_2(kHeader, T73Calibrations{}, r, c); },
          [](RPCResult* r, CLIENT* c) { return t73_zero_encoder_2(kHeader, r, c); },
          [](RPCResult* r, CLIENT* c) { return t73_calibrate_discriminators_2(kHeader, 3, r, c); },
          [](RPCResult* r, CLIENT* c) { return t73_calibrate_hv_2(kHeader, 3, r, c); },
          [](RPCResult* r, CLIENT* c) { return t73_clear_calibration_2(kHeader, r, c); },
          [](RPCResult* r, CLIENT* c) { return t73_clear_overflow_2(kHeader, 1, r, c); }}},
        {"K88S", K88S_PROGRAM, K88S_VERSION, &k88s_service_program_4, "0.0.4.1", {7, 13},
         {[](RPCResult* r, CLIENT* c) { return k88s_set_configuration_4(kHeader, K88SVariableConfiguration{}, r, c); },
          [](RPCResult* r, CLIENT* c) { return k88s_save_configuration_4(kHeader, r, c); },
          [](RPCResult* r, CLIENT* c) { return k88s_set_encoder_configuration_4(kHeader, {}, r, c); },
          [](RPCResult* r, CLIENT* c) { return k88s_set_output_waveform_4(kHeader, {}, r, c); },
          [](RPCResult* r, CLIENT* c) { return k88s_calibrate_4(kHeader, 2, 1, r, c); },
          [](RPCResult* r, CLIENT* c) { return k88s_clear_calibration_4(kHeader, r, c); },
          [](RPCResult* r, CLIENT* c) { return k88s_zero_encoder_4(kHeader, r, c); },
          [](RPCResult* r, CLIENT* c) { return k88s_set_calibration_4(kHeader, {}, r, c); },
          [](RPCResult* r, CLIENT* c) { return k88s_set_output_4(kHeader, {}, r, c); },
          [](RPCResult* r, CLIENT* c) { return k88s_set_compensation_4(kHeader, {}, r, c); }}},
        {"K27", K27_PROGRAM, K27_VERSION, &k27_service_program_1, "0.0.1.2", {5, 7, 13},
         {[](RPCResult* r, CLIENT* c) { return k27_set_configuration_1(kHeader, K27VariableConfiguration{}, r, c); },
          [](RPCResult* r, CLIENT* c) { return k27_save_configuration_1(kHeader, r, c); },
          [](RPCResult* r, CLIENT* c) { return k27_set_output_1(kHeader, K27Output{}, r, c); },
          [](RPCResult* r, CLIENT* c) { return k27_calibrate_1(kHeader, 0, r, c); },
          [](RPCResult* r, CLIENT* c) { return k27_clear_calibration_1(kHeader, r, c); },
          [](RPCResult* r, CLIENT* c) { return k27_set_calibration_1(kHeader, K27Calibrations{}, r, c); },
          [](RPCResult* r, CLIENT* c) { return k27_set_compensation_1(kHeader, K27Compensations{}, r, c); },
          [](RPCResult* r, CLIENT* c) { return k27_enable_pid_1(kHeader, K27PidArgs{}, r, c); },
          [](RPCResult* r, CLIENT* c) { return k27_set_pid_parameters_1(kHeader, K27PidSetup{}, r, c); }}},
        {"Q77", Q77_PROGRAM, Q77_VERSION, &q77_service_program_3, "0.0.3.9", {7, 16},
         {[](RPCResult* r, CLIENT* c) { return q77_set_configuration_3(kHeader, Q77VariableConfiguration{}, r, c); },
          [](RPCResult* r, CLIENT* c) { return q77_save_configuration_3(kHeader, r, c); },
          [](RPCResult* r, CLIENT* c) { return q77_set_output_3(kHeader, Q77Output{}, r, c); },
          [](RPCResult* r, CLIENT* c) { return q77_set_monitor_charge_3(kHeader, 2.5f, r, c); },
          [](RPCResult* r, CLIENT* c) { return q77_calibrate_3(kHeader, 1, r, c); },
          [](RPCResult* r, CLIENT* c) { return q77_clear_calibration_3(kHeader, r, c); },
          [](RPCResult* r, CLIENT* c) { return q77_set_calibration_3(kHeader, Q77Calibrations{}, r, c); },
          [command](RPCResult* r, CLIENT* c) { return q77_send_interlock_command_3(kHeader, command, r, c); },
          [](RPCResult* r, CLIENT* c) { return q77_set_dosimetry_3(kHeader, Q77DosimetrySettings{}, r, c); },
          [](RPCResult* r, CLIENT* c) { return q77_set_beam_enable_3(kHeader, 1, r, c); },
          [](RPCResult* r, CLIENT* c) { return q77_set_compensation_3(kHeader, Q77Compensation{}, r, c); },
          [](RPCResult* r, CLIENT* c) { return q77_clear_nvram_3(kHeader, r, c); }}},
        {"Q99", Q99_PROGRAM, Q99_VERSION, &q99_service_program_1, "0.0.1.2", {5, 7, 14, 15},
         {[](RPCResult* r, CLIENT* c) { return q99_set_configuration_1(kHeader, Q99VariableConfiguration{}, r, c); },
          [](RPCResult* r, CLIENT* c) { return q99_save_configuration_1(kHeader, r, c); },
          [](RPCResult* r, CLIENT* c) { return q99_set_output_1(kHeader, Q99Output{}, r, c); },
          [](RPCResult* r, CLIENT* c) { return q99_calibrate_1(kHeader, 4, 2, r, c); },
          [](RPCResult* r, CLIENT* c) { return q99_clear_calibration_1(kHeader, r, c); },
          [](RPCResult* r, CLIENT* c) { return q99_set_calibration_1(kHeader, Q99Calibrations{}, r, c); },
          [command](RPCResult* r, CLIENT* c) { return q99_send_interlock_command_1(kHeader, command, r, c); },
          [](RPCResult* r, CLIENT* c) { return q99_set_dosimetry_1(kHeader, Q99DosimetrySettings{}, r, c); },
          [](RPCResult* r, CLIENT* c) { return q99_set_beam_enable_1(kHeader, 0, r, c); },
          [](RPCResult* r, CLIENT* c) { return q99_set_compensation_1(kHeader, Q99Compensation{}, r, c); }}},
    };
}

// Returns the text and reports the RPC status through the pointer, so a caller can tell a failed
// call from a wrong answer.
std::string interfaceVersionOf(CLIENT* client, enum clnt_stat* status)
{
    // Zeroed first, so after a failed call text is still null and the line below picks the
    // placeholder.
    RPCResult result{};
    *status = Call(client, MODEL_INTERFACE_VERSION_PROCEDURE, VoidProc(), nullptr,
                   reinterpret_cast<xdrproc_t>(&xdr_RPCResult), &result);
    // Copies the text before XdrFree releases it. The placeholder equals no version, so a bad code
    // or a null text fails the comparison and never reaches the std::string constructor as a null
    // pointer.
    std::string text = result.code == 0 && result.text ? result.text : "(code or text wrong)";
    XdrFree(&xdr_RPCResult, result);
    return text;
}

} // namespace

TEST(ModelPrograms, TablesAnswerVersionsMissingProceduresAndStubs)
{
    // Counts up once per model: R58 takes slot 3 and Q99, the seventh, takes slot 9.
    unsigned slot = 3;
    for (const ModelCase& model : modelCases()) {
        SCOPED_TRACE(model.name);
        // Own program numbers: the real ones are for the routing test below.
        const uint32_t program = TestProgram(slot++);
        RunningService service(program, model.version, model.dispatch);
        ASSERT_TRUE(service.ok());
        // One connection carries all the calls for a model, so a refused procedure must not close
        // it or the calls after it fail too.
        auto client = Connect(program, model.version, service.tcpPort());
        ASSERT_TRUE(client);

        enum clnt_stat status;
        // The call fills status as a side effect, so status can only be checked after this line.
        EXPECT_EQ(interfaceVersionOf(client->client(), &status), model.interfaceVersion);
        EXPECT_EQ(status, RPC_SUCCESS);
        EXPECT_EQ(Call(client->client(), NULL_PROCEDURE, VoidProc(), nullptr, VoidProc(), nullptr), RPC_SUCCESS);

        for (uint32_t procedure : model.missing) {
            SCOPED_TRACE(procedure);
            RPCResult result{};
            // No arguments are sent, because an unknown procedure has to be refused by its number
            // before anything is decoded.
            EXPECT_EQ(Call(client->client(), procedure, VoidProc(), nullptr,
                           reinterpret_cast<xdrproc_t>(&xdr_RPCResult), &result),
                      RPC_PROCUNAVAIL);
            XdrFree(&xdr_RPCResult, result);
        }
        for (size_t i = 0; i < model.stubs.size(); ++i) {
            // Lambdas have no names to print; the index gives the position in the model's list,
            // counted from 0.
            SCOPED_TRACE("stub " + std::to_string(i));
            RPCResult result{};
            // A fatal failure here leaves the whole test, so the models after this one are not
            // tried.
            ASSERT_EQ(model.stubs[i](&result, client->client()), RPC_SUCCESS);
            // This code tells a reached row from the other outcomes: a wrong procedure number
            // would give RPC_PROCUNAVAIL and undecodable arguments RPC_CANTDECODEARGS, both caught
            // by the assert above.
            EXPECT_EQ(result.code, VRX_NOT_SUPPORTED);
            XdrFree(&xdr_RPCResult, result);
        }
    }
}

// Q77 and Q99 share a program number; the port mapper sends each version
// to its own service.
TEST(ModelPrograms, SharedProgramNumberIsRoutedByVersion)
{
    // Without a port mapper the clients below could not look up a port, so the test is skipped and
    // not failed.
    if (!PortmapperAvailable())
        GTEST_SKIP() << "no port mapper on 127.0.0.1";
    // Uses the real program numbers, since the number shared by the two models is the very thing
    // under test.
    RunningService q77(Q77_PROGRAM, Q77_VERSION, &q77_service_program_3);
    RunningService q99(Q99_PROGRAM, Q99_VERSION, &q99_service_program_1);
    ASSERT_TRUE(q77.ok());
    ASSERT_TRUE(q99.ok());

    // Port 0 leaves the port to be looked up by program and version, where the other tests pass
    // the service's port directly.
    auto v3 = Connect(Q77_PROGRAM, Q77_VERSION, 0);
    auto v1 = Connect(Q99_PROGRAM, Q99_VERSION, 0);
    ASSERT_TRUE(v3);
    ASSERT_TRUE(v1);
    // Each client must have been given the port of the service that registered its version; with
    // the two mixed up, both comparisons fail.
    EXPECT_EQ(v3->ServerPort(), q77.service().ServerPortTCP());
    EXPECT_EQ(v1->ServerPort(), q99.service().ServerPortTCP());

    enum clnt_stat status;
    // Status is not checked separately here, as the text can only match after a successful call.
    EXPECT_EQ(interfaceVersionOf(v3->client(), &status), "0.0.3.9");
    EXPECT_EQ(interfaceVersionOf(v1->client(), &status), "0.0.1.2");

    NVRAMBuffer buffer{};
    // Version 3 has this procedure and answers even with no handler installed. Only the RPC status
    // matters here, not the contents of the buffer.
    EXPECT_EQ(q77_read_nvram_3(kHeader, 16, &buffer, v3->client()), RPC_SUCCESS);
    XdrFree(&xdr_NVRAMBuffer, buffer);
    RPCResult result{};
    // Sends the same procedure number to version 1, which has no row for it. The refusal shows
    // that the call did not land on the Q77 service.
    EXPECT_EQ(Call(v1->client(), Q77_READ_NVRAM, VoidProc(), nullptr,
                   reinterpret_cast<xdrproc_t>(&xdr_RPCResult), &result),
              RPC_PROCUNAVAIL);
    XdrFree(&xdr_RPCResult, result);
}
