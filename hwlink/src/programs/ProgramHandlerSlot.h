// The process-wide handler one program's dispatcher hands its decoded
// requests to, and the table rows that reach it. Every program with a
// handler class keeps one slot: ProgramHandlerSlot<K27ProgramHandler> and
// so on.
#pragma once

#include <rpc/xdr.h>

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "programs/VRXProgramTables.h"

namespace HwLink {

template <class Handler>
class ProgramHandlerSlot {
public:
    // Installs a handler (null: none again); returns the one it replaces.
    // The dispatcher may still be using the old one until the program's
    // service is stopped, so set it before the service runs.
    static Handler* Install(Handler* handler) { return installed().exchange(handler); }

    // The installed handler, or null.
    static Handler* Installed() { return installed().load(); }

    // The installed handler, or else a default-constructed one, whose
    // operations answer code 19 (not supported).
    static Handler& Current()
    {
        Handler* handler = Installed();
        return handler ? *handler : fallback();
    }

    // A table row whose local procedure is Method of the current handler;
    // the argument and result types are those of the XDR routines.
    template <auto Method, class A, class R>
    static ProcedureRow Row(uint32_t procedure, bool_t (*argumentProc)(XDR*, A*),
                            bool_t (*resultProc)(XDR*, R*), bool freeResult = true)
    {
        static_assert(std::is_same<decltype(Method), bool (Handler::*)(A&, R&, const CallContext&)>::value,
                      "the handler operation must take the records of the row's XDR routines");
        return MakeRow<A, R, &call<Method, A, R>>(procedure, argumentProc, resultProc, freeResult);
    }

private:
    template <auto Method, class A, class R>
    static bool call(A& request, R& result, const CallContext& context)
    {
        return (Current().*Method)(request, result, context);
    }

    static std::atomic<Handler*>& installed()
    {
        static std::atomic<Handler*> handler{nullptr};
        return handler;
    }

    static Handler& fallback()
    {
        static Handler handler;
        return handler;
    }
};

} // namespace HwLink
