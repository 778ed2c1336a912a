// The child process on Windows. The host hands the conduit ANSI paths; they become the
// wide strings of CreateProcessW through the ANSI code page, and the module's own path
// is asked for in wide characters, so that no name is narrowed on the way. The child
// inherits exactly two handles (the null device and the write end of the messages pipe,
// through an explicit handle list), gets no console window, and runs from its first
// instant in a job object that ends it and what it started when the conduit's handle
// closes: at the step's end, or the host's.
#include "platform/ChildProcess.h"

#include <windows.h>

#include <cstddef>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include "platform/AnsiPath.h"

namespace platform {
namespace {

bool IsTemporaryVariable(const wchar_t* entry) {
    for (const wchar_t* name : {L"TMP=", L"TEMP=", L"TMPDIR="}) {
        if (_wcsnicmp(entry, name, std::wcslen(name)) == 0) return true;
    }
    return false;
}

// The host's environment with the temporary directory replaced, as a block.
std::wstring EnvironmentBlock(const std::wstring& temporary) {
    std::wstring block;
    wchar_t* strings = GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; entry != nullptr && *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        if (IsTemporaryVariable(entry)) continue;
        block += entry;
        block += L'\0';
    }
    if (strings != nullptr) FreeEnvironmentStringsW(strings);
    for (const wchar_t* name : {L"TMP=", L"TEMP=", L"TMPDIR="}) {
        block += name;
        block += temporary;
        block += L'\0';
    }
    block += L'\0';
    return block;
}

HANDLE InheritableFile(const std::wstring& path, DWORD access, DWORD creation) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, creation,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

class Handle {
public:
    explicit Handle(HANDLE handle = nullptr) : handle(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (Valid()) CloseHandle(handle);
    }
    bool Valid() const { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle; }
    HANDLE Release() {
        const HANDLE released = handle;
        handle = nullptr;
        return released;
    }

private:
    HANDLE handle;
};

// Hands what the pipe holds to `output`, without waiting for more: an anonymous pipe
// has no overlapped reads, so the wait below asks again every few milliseconds.
void ReadAvailable(HANDLE pipe, const std::function<void(const char*, std::size_t)>& output) {
    char buffer[4096];
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0) return;
        DWORD got = 0;
        const DWORD asked = available < sizeof buffer ? available : static_cast<DWORD>(sizeof buffer);
        if (!ReadFile(pipe, buffer, asked, &got, nullptr) || got == 0) return;
        if (output) output(buffer, got);
    }
}

// Waits for `process` for at most `timeout` milliseconds, reading its messages
// meanwhile; false when the time ran out.
bool WaitReading(HANDLE process, unsigned long timeout, HANDLE messages,
                 const std::function<void(const char*, std::size_t)>& output) {
    const ULONGLONG deadline = GetTickCount64() + timeout;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        const ULONGLONG left = now < deadline ? deadline - now : 0;
        const DWORD waited = WaitForSingleObject(process, left < 10 ? static_cast<DWORD>(left) : 10);
        ReadAvailable(messages, output);
        if (waited != WAIT_TIMEOUT) return true;
        if (left == 0) return false;
    }
}

// A job that ends every process in it when its last handle closes: at the step's end,
// or the host's, however the host ends. Null where jobs are not to be had.
HANDLE KillOnCloseJob() {
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

// A process thread attribute list of `count` attributes; what Add is given must outlive
// the CreateProcess that takes the list.
class AttributeList {
public:
    explicit AttributeList(DWORD count) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, count, 0, &size);
        bytes.resize(size);
        ready = size > 0 && InitializeProcThreadAttributeList(List(), count, 0, &size) != 0;
    }
    AttributeList(const AttributeList&) = delete;
    AttributeList& operator=(const AttributeList&) = delete;
    ~AttributeList() {
        if (ready) DeleteProcThreadAttributeList(List());
    }
    bool Add(DWORD_PTR attribute, void* value, SIZE_T size) {
        return ready && UpdateProcThreadAttribute(List(), 0, attribute, value, size, nullptr, nullptr) != 0;
    }
    LPPROC_THREAD_ATTRIBUTE_LIST List() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(bytes.data()); }

private:
    std::vector<unsigned char> bytes;
    bool ready = false;
};

using CreateFunction = std::function<bool(LPPROC_THREAD_ATTRIBUTE_LIST, DWORD, PROCESS_INFORMATION&)>;

// Starts the child with only `inherited`, inside `job` from its first instant, so that
// no kill of the host leaves it running: with the job list where the system takes one
// (Windows 10 and later, wine). Elsewhere (an older system, or a host whose own job
// refuses the list) the child is made suspended, put into the job and then let run,
// which a kill of the host in that moment would leave suspended; without any job the
// limit still ends it. False, with the error, when it could not be started.
bool CreateInJob(HANDLE job, HANDLE (&inherited)[2], const CreateFunction& create, PROCESS_INFORMATION& process,
                 unsigned long& error) {
    if (job != nullptr) {
        AttributeList list(2);
        HANDLE jobs[1] = {job};
        if (list.Add(PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited) &&
            list.Add(PROC_THREAD_ATTRIBUTE_JOB_LIST, jobs, sizeof jobs) && create(list.List(), 0, process)) {
            return true;
        }
    }
    AttributeList list(1);
    if (!list.Add(PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited) ||
        !create(list.List(), CREATE_SUSPENDED, process)) {
        error = GetLastError();
        return false;
    }
    if (job != nullptr) AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    return true;
}

}  // namespace

ChildEnd RunChild(const ChildRun& run) {
    ChildEnd end;
    Handle input(InheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING));
    if (!input.Valid()) {
        end.systemError = GetLastError();
        return end;
    }
    // The read end stays the conduit's; only a copy of the write end is inheritable.
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, nullptr, 65536)) {
        end.systemError = GetLastError();
        return end;
    }
    Handle messagesRead(readEnd);
    // The write end becomes its inheritable copy (the original closed with it, even on
    // failure), so that once the child has its own the conduit holds none.
    HANDLE inheritableWrite = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), writeEnd, GetCurrentProcess(), &inheritableWrite, 0, TRUE,
                         DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE)) {
        end.systemError = GetLastError();
        return end;
    }
    Handle messages(inheritableWrite);

    std::wstring commandLine = Wide(QuoteArgument(run.program));
    for (const std::string& argument : run.arguments) commandLine += L" " + Wide(QuoteArgument(argument));
    std::wstring environment = EnvironmentBlock(Wide(run.temporaryDirectory));

    HANDLE inherited[2] = {input.Get(), messages.Get()};
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.Get();
    startup.StartupInfo.hStdOutput = messages.Get();
    startup.StartupInfo.hStdError = messages.Get();
    const Handle job(KillOnCloseJob());
    const std::wstring program = Wide(run.program);
    const std::wstring directory = Wide(run.workingDirectory);
    const auto create = [&](LPPROC_THREAD_ATTRIBUTE_LIST list, DWORD flags, PROCESS_INFORMATION& process) {
        startup.lpAttributeList = list;
        return CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                              flags | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
                              environment.data(), directory.c_str(), &startup.StartupInfo, &process) != 0;
    };
    PROCESS_INFORMATION process{};
    if (!CreateInJob(job.Get(), inherited, create, process, end.systemError)) return end;
    Handle processHandle(process.hProcess);
    CloseHandle(process.hThread);
    // The child holds its own copy; the pipe ends with the child's and its children's.
    CloseHandle(messages.Release());

    if (!WaitReading(processHandle.Get(), run.timeoutMilliseconds, messagesRead.Get(), run.output)) {
        TerminateProcess(processHandle.Get(), 1);
        WaitForSingleObject(processHandle.Get(), INFINITE);
        ReadAvailable(messagesRead.Get(), run.output);
        end.how = ChildEnd::How::kTimedOut;
        return end;
    }
    DWORD code = 0;
    GetExitCodeProcess(processHandle.Get(), &code);
    end.how = ChildEnd::How::kExited;
    end.status = code;
    return end;
}

ProgramFile CheckProgramFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ProgramFile::kMissing
                                                                                : ProgramFile::kNotAProgram;
    }
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0 ? ProgramFile::kProgram
                                                                                   : ProgramFile::kNotAProgram;
}

std::string ModuleDirectory(HINSTANCE module) {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return std::string();
        if (length < path.size()) {
            std::wstring full(path.data(), length);
            const std::size_t separator = full.find_last_of(L"\\/");
            if (separator == std::wstring::npos) return std::string();
            const std::string directory = Narrow(full.substr(0, separator));
            // A folder whose name the ANSI code page cannot hold would be another folder.
            return Wide(directory) == full.substr(0, separator) ? directory : std::string();
        }
        if (path.size() >= 32768) return std::string();
        path.resize(path.size() * 2);
    }
}

}  // namespace platform
