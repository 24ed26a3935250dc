// Hardware faults as structured exceptions: a signal handler hands each fault to the thread's
// translator, which may throw. The throw leaves the handler through the kernel's signal frame,
// which the unwinder knows, into the faulting code; code built with -fnon-call-exceptions has
// handlers for its faulting instructions. SA_NODEFER keeps the signal unblocked after such an
// exit, since the unwinder never restores the signal mask.
#include <signal.h>
#include <ucontext.h>

#include <mutex>

#include "platform/w_base.h"

namespace {

const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};
const int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

struct sigaction g_previous[kSignalCount];
thread_local _se_translator_function t_translator = nullptr;
thread_local bool t_translating = false;

DWORD CodeOf(int signal, int code) {
    switch (signal) {
        case SIGSEGV: return EXCEPTION_ACCESS_VIOLATION;
        case SIGBUS:
            // A page of a mapped file that cannot be read is Windows' in-page error.
            return (code == BUS_ADRERR || code == BUS_OBJERR) ? EXCEPTION_IN_PAGE_ERROR
                                                              : EXCEPTION_DATATYPE_MISALIGNMENT;
        case SIGFPE:
            switch (code) {
                case FPE_INTOVF: return EXCEPTION_INT_OVERFLOW;
                case FPE_FLTDIV: return EXCEPTION_FLT_DIVIDE_BY_ZERO;
                case FPE_FLTOVF: return EXCEPTION_FLT_OVERFLOW;
                case FPE_FLTUND: return EXCEPTION_FLT_UNDERFLOW;
                case FPE_FLTRES: return EXCEPTION_FLT_INEXACT_RESULT;
                case FPE_FLTINV: return EXCEPTION_FLT_INVALID_OPERATION;
                case FPE_FLTSUB: return EXCEPTION_ARRAY_BOUNDS_EXCEEDED;
                default: return EXCEPTION_INT_DIVIDE_BY_ZERO;
            }
        case SIGILL:
            return code == ILL_PRVOPC ? EXCEPTION_PRIV_INSTRUCTION : EXCEPTION_ILLEGAL_INSTRUCTION;
        default: return code == TRAP_TRACE ? EXCEPTION_SINGLE_STEP : EXCEPTION_BREAKPOINT;
    }
}

int IndexOf(int signal) {
    for (int i = 0; i < kSignalCount; ++i)
        if (kSignals[i] == signal) return i;
    return 0;
}

// The fault is not translated: the handler that was there before gets it; without one the
// default action ends the process.
void PassOn(int signal, siginfo_t* info, void* context) {
    const struct sigaction& previous = g_previous[IndexOf(signal)];
    if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction) {
        previous.sa_sigaction(signal, info, context);
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
    } else {
        ::signal(signal, SIG_DFL);
        raise(signal);
    }
}

void FillRecord(int signal, const siginfo_t* info, const ucontext_t* context,
                EXCEPTION_RECORD* record) {
    record->ExceptionCode = CodeOf(signal, info->si_code);
#if defined(__x86_64__)
    record->ExceptionAddress = reinterpret_cast<PVOID>(context->uc_mcontext.gregs[REG_RIP]);
#else
    (void)context;
    record->ExceptionAddress = info->si_addr;
#endif
    if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION) {
        record->NumberParameters = 2;
#if defined(__x86_64__)
        // Bit 1 of the page-fault error code marks a write.
        record->ExceptionInformation[0] = (context->uc_mcontext.gregs[REG_ERR] & 2) ? 1 : 0;
#endif
        record->ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(info->si_addr);
    }
}

// Clears the re-entry mark also when the translator leaves by throwing.
struct TranslatingScope {
    TranslatingScope() { t_translating = true; }
    ~TranslatingScope() { t_translating = false; }
};

void OnFault(int signal, siginfo_t* info, void* context) {
    const _se_translator_function translator = t_translator;
    if (translator && !t_translating) {
        EXCEPTION_RECORD record = {};
        FillRecord(signal, info, static_cast<const ucontext_t*>(context), &record);
        EXCEPTION_POINTERS pointers = {&record, static_cast<PCONTEXT>(context)};
        TranslatingScope scope;
        translator(record.ExceptionCode, &pointers);
    }
    PassOn(signal, info, context);
}

// Installed once, on the first translator; a sanitizer's handler installed before is kept as
// the previous one.
void InstallHandlers() {
    struct sigaction action = {};
    action.sa_sigaction = OnFault;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &action, &g_previous[i]);
}

}  // namespace

_se_translator_function _set_se_translator(_se_translator_function translator) {
    static std::once_flag installed;
    if (translator) std::call_once(installed, InstallHandlers);
    const _se_translator_function previous = t_translator;
    t_translator = translator;
    return previous;
}
