/*
 * Runs a debug session over the Debug Adapter Protocol for one simulated chip. A reader thread
 * takes frames from the input, answers pause and threads itself and queues the other requests; the
 * session's thread takes them off in order, works on the simulator and sends responses and events.
 * The two threads share the queue, the count of pending runs, a few atomic flags and the writer.
 * Requests about the program are refused until launch has succeeded. Continue and step requests
 * run through engineRun, going back uses the run history, and the outcome is told in a stopped
 * event.
 */
#include "dap/server.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "dap/dap_platform.h"
#include "dap/framing.h"
#include "dap/memory.h"
#include "dap/state_bodies.h"
#include "platform/regular_files.h"
#include "inspect/disassembler.h"
#include "inspect/expression.h"
#include "periph/soft_uart.h"
#include "periph/stimulus.h"
#include "periph/vcd.h"
#include "runctl/history.h"
#include "runctl/history_replay.h"
#include "runctl/run_clock.h"
#include "runctl/run_control.h"
#include "runctl/run_session.h"
#include "screen/line_editor.h"
#include "shell/command_line.h"
#include "shell/commands.h"
#include "shell/simulator.h"
#include "shell/startup.h"

namespace kestrel::dap {

using nlohmann::json;

namespace {

// The largest 64-bit count: a run given this limit ends for some other reason.
constexpr uint64_t noCycleLimit = ~0ULL;
// The chip is shown as one thread, so the threads answer and the stopped events use this one id.
constexpr int threadId = 1;

// With the library's default handler a byte that is not UTF-8 would throw here and the message
// would be lost; this way it arrives as the replacement character. The -1 keeps the JSON on one
// line.
std::string dump(const json& value) {
    // Text from the program (serial bytes, source lines) need not be UTF-8.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A symbolic link counts as what it points to; a directory or a missing path gives false.
bool isFile(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "a/b.hex" gives "a", "/b.hex" gives "/" and "b.hex" gives ".", so the result is never empty and
// a slash and a name can follow it.
std::string directoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Backslashes separate too: "src\blink.asm" gives "blink.asm". Text without a separator comes back
// whole.
std::string lastComponent(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A request the client got wrong: answered with its message, the session goes on.
struct RequestError {
    // Sent to the client word for word by the catch in handle, so it has to read as a complete
    // message.
    std::string message;
};

// One breakpoint the client set, at the address its position came to.
struct Breakpoint {
    // Taken from nextBreakpointId and not given out again, so a recorded hit of a replaced
    // breakpoint cannot be charged to a newer one.
    int id = 0;
    // Has a meaning only while verified is true.
    uint16_t address = 0;
    bool verified = false;
    std::string condition;
    std::string hitCondition;
    std::string logMessage;
    // Counts the arrivals that met the condition, also those at which the hit condition let the
    // run go on. rewindHits lowers it when those arrivals are undone.
    uint32_t hits = 0;
    const char* kind = "breakpoint";  // the stop reason it gives
};

// How a run the server made ended.
struct RunEnd {
    bool reachedTarget = false;  // the return address of a step or step out
    StopReason reason = StopReason::None;
    std::vector<int> hitIds;
    const char* hitKind = "breakpoint";
    // reportStop looks at this before the reason, so the reason need not be set when it is true.
    bool paused = false;
};

// A breakpoint's hit counted at a moment (the total cycle count), so that going back takes the
// hits of the moments undone off its count again.
struct CountedHit {
    uint64_t at = 0;
    int id = 0;
};

// Has to be owned by a shared_ptr, because serve hands a second owner to the detached reader
// thread. The simulator belongs to the session's thread alone; what the reader uses is behind a
// lock, atomic or part of the platform's stop events.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(std::FILE* input, int outputFd)
        : input(input),
          out(outputFd),
          platform([this](const char* category, const std::string& text) { sendOutput(category, text); }) {}

    // Has to succeed before serve, which uses sim without a check. The nothrow form gives a null
    // pointer when the simulator's own allocation fails.
    bool createSimulator() {
        sim.reset(new (std::nothrow) Simulator(platform));
        if (!sim) return false;
        // Step back and reverse continue go back through the run history.
        sim->history.on = true;
        updateHistoryMasks(*sim);
        return true;
    }

    int serve();
    // The session's thread is done with the simulator; the reader never touches it.
    void releaseSimulator() { sim.reset(); }

private:
    // --- Messages.
    void send(json message) {
        // Numbered and written under one lock, so that the numbers go up along the stream.
        std::lock_guard<std::mutex> hold(sendLock);
        message["seq"] = nextSeq++;
        // clientGone takes queueLock while sendLock is still held, so nothing may send while it
        // holds queueLock, or two threads could wait for each other.
        if (!out.write(dump(message))) clientGone();
    }
    // The client no longer reads: the session ends as at the end of input, its files written.
    void clientGone() {
        std::lock_guard<std::mutex> hold(queueLock);
        inputEnded = true;
        // Without the stop, a run in progress would keep the session's thread from ever looking at
        // inputEnded.
        askStop();
        queueReady.notify_one();
    }
    void sendEvent(const char* event, json body = json::object()) {
        send(json{{"type", "event"}, {"event", event}, {"body", std::move(body)}});
    }
    void sendOutput(const char* category, const std::string& text) {
        sendEvent("output", json{{"category", category}, {"output", text}});
    }
    void respond(const json& request, json body = json::object()) {
        send(json{{"type", "response"},
                  {"request_seq", request.value("seq", 0)},
                  {"success", true},
                  {"command", request.value("command", "")},
                  {"body", std::move(body)}});
    }
    // Takes the number and the command on their own instead of a request, because a broken frame
    // or bad JSON has neither and is answered with 0 and an empty command.
    void fail(int64_t requestSeq, const std::string& command, const std::string& message) {
        send(json{{"type", "response"},
                  {"request_seq", requestSeq},
                  {"success", false},
                  {"command", command},
                  {"message", message},
                  {"body", json{{"error", json{{"id", 1}, {"format", message}, {"showUser", true}}}}}});
    }

    // --- The reader thread.
    void readRequests();
    void enqueue(json request) {
        std::lock_guard<std::mutex> hold(queueLock);
        queue.push_back(std::move(request));
        queueReady.notify_one();
    }
    // Leaves two marks. The stop latch ends an engine run in progress, and pauseAsked is what the
    // loops around the engine check between runs. Code that takes the pause has to clear both, or
    // the next run would stop at once.
    void askStop() {
        pauseAsked.store(true);
        platform.events.requestStop();
    }

    // --- The session's thread.
    void handle(const json& request);
    void needProgram() const {
        if (!launched) throw RequestError{"no program is launched yet: send launch first"};
    }
    void initialize(const json& request);
    void launch(const json& request, const json& args);
    // Replaces list with the request's breakpoints, each placed by place (which sets its address
    // or says why it has none), and answers with their bodies.
    void replaceBreakpoints(const json& request, const json& args, std::vector<Breakpoint>& list, const char* kind,
                            const std::function<std::string(const json&, Breakpoint&)>& place);
    void setBreakpoints(const json& request, const json& args);
    void setInstructionBreakpoints(const json& request, const json& args);
    void setFunctionBreakpoints(const json& request, const json& args);
    void configurationDone(const json& request);
    void stackTrace(const json& request, const json& args);
    void variables(const json& request, const json& args);
    void setVariable(const json& request, const json& args);
    void setExpression(const json& request, const json& args);
    void evaluate(const json& request, const json& args);
    void disassemble(const json& request, const json& args);
    void dataBreakpointInfo(const json& request, const json& args);
    void readMemory(const json& request, const json& args);
    void writeMemory(const json& request, const json& args);
    void setDataBreakpoints(const json& request, const json& args);
    void stepRequest(const json& request, const json& args, bool over);
    void stepOut(const json& request);
    void continueRequest(const json& request);
    void stepBack(const json& request, const json& args);
    void reverseContinue(const json& request);
    // One instruction back, as back 1 goes; false, with back's message, when it cannot.
    bool backOne(std::string& refusal);
    // After going back: the hits counted after the moment now are taken off again.
    void rewindHits();
    void countHit(int id);
    Breakpoint* breakpointWithId(int id);
    // The adapter's breakpoints in force for a replay's runs, or none.
    void replayBreakpoints(bool on);
    // In a replay from the machine's state to the total cycle count end: the last moment before
    // end at which a forward run would have stopped.
    bool lastStopBefore(ReplayScope& scope, uint64_t end, bool endIsNow, RunEnd& last, uint64_t& at);
    void endSession(const json& request, bool disconnect);

    json breakpointBody(const Breakpoint& b) const;
    json sourceOf(uint16_t file) const;
    std::string sourcePath(uint16_t file) const;
    // A command line as typed at the prompt; false when it quit.
    bool runCommandLine(const std::string& text);
    // The lines of the script a command opened, up to its end; false when one quit.
    bool runScript();
    // Runs the engine once: for limit cycles (1: one instruction), with the breakpoints or none.
    StopReason engineRun(uint64_t limit, bool withBreakpoints, std::optional<uint16_t> target);
    // Runs until a breakpoint that stops, a stop of the engine's own, a pause, or (with a target)
    // the return to target with the stack at depth or less.
    RunEnd runUntil(std::optional<uint16_t> target, uint16_t depth);
    // True when the breakpoints at the PC want the run to stop there. Going forward the hits are
    // counted and log points print here; not counting (a reverse search), each decides with the
    // hits counted before this moment, as a forward run arriving here would, and nothing prints.
    bool breakpointsStop(RunEnd& end, bool counting = true);
    bool pcAtBreakpoint() const;
    std::vector<uint16_t> breakAddresses() const;
    // The stopped event; suffix follows the stop's description (" (reverse)").
    void reportStop(const RunEnd& end, const std::string& suffix = {});
    // Requests that may run the program: a pause that comes while one waits or runs is for it.
    static bool mayRun(const json& request) {
        // get_ref throws when the value is no string; readRequests has already turned such
        // messages away.
        const std::string& command = request["command"].get_ref<const std::string&>();
        if (command == "evaluate")
            return request.contains("arguments") && request["arguments"].is_object() &&
                   request["arguments"].value("context", json()) == "repl";
        return command == "continue" || command == "next" || command == "stepIn" || command == "stepOut" ||
               command == "configurationDone" || command == "stepBack" || command == "reverseContinue";
    }
    // After such a request: a pause it did not take is dropped, so that it stops no later run.
    void runRequestDone() {
        // A pause tests runsPending under this same lock. It therefore either sets its marks
        // before they are cleared here or sees the lowered count, and cannot leave a mark behind
        // for a later run.
        std::lock_guard<std::mutex> hold(runLock);
        pauseAsked.store(false);
        platform.events.clearStop();
        --runsPending;
    }
    std::string interpolate(const std::string& message);

    std::FILE* input;
    FrameWriter out;
    DapPlatform platform;
    // Built on platform, so it is declared after it: members are destroyed in reverse order.
    std::unique_ptr<Simulator> sim;
    std::mutex sendLock;
    // Guarded by sendLock.
    int64_t nextSeq = 1;
    // Set by the reader or by a failed write, and taken with exchange by the run loops, so one
    // pause stops one run.
    std::atomic<bool> pauseAsked{false};
    std::mutex runLock;
    int runsPending = 0;  // requests that may run, queued or in progress (under runLock)
    std::atomic<bool> endAsked{false};  // a disconnect or terminate waits: a run it stops reports nothing
    std::atomic<bool> launchedFlag{false};  // launched, as the reader thread sees it

    // Guards queue and inputEnded. It is released before a request is handled, so the reader can
    // go on queueing during a run.
    std::mutex queueLock;
    std::condition_variable queueReady;
    std::deque<json> queue;
    bool inputEnded = false;

    bool initialized = false;
    // Used by the session's thread only. launchedFlag is changed along with it, for the reader.
    bool launched = false;
    bool stopOnEntry = false;
    // Keeps a second configurationDone from starting the program again.
    bool configured = false;
    // Set by a disconnect or by a quit typed in the debug console; serve then leaves its loop
    // without looking at the rest of the queue.
    bool ended = false;
    int nextBreakpointId = 1;
    // Where a data breakpoint stopped before its instruction, and the cycle count then.
    uint32_t abandonedPc = 0xFFFF;
    uint64_t abandonedAt = 0;
    std::map<int, std::vector<Breakpoint>> sourceBreakpoints;  // by source file index
    std::vector<Breakpoint> instructionBreakpoints;
    std::vector<Breakpoint> functionBreakpoints;
    std::deque<CountedHit> countedHits;  // oldest first, as far back as the history reaches
};

// --- The reader thread: requests in order onto the queue; pause and threads answered at once,
// since a run in progress holds the session's thread.

void Session::readRequests() {
    // The buffer is reused for each frame. For a broken one it holds the reason, which becomes the
    // error message.
    std::string body;
    for (;;) {
        FrameResult result = readFrame(input, body);
        if (result == FrameResult::End) break;
        if (result == FrameResult::Broken) {
            fail(0, "", body);
            continue;
        }
        // The false makes a syntax error come back as a discarded value instead of an exception,
        // which nothing in this thread would catch.
        json message = json::parse(body, nullptr, false);
        if (message.is_discarded()) {
            fail(0, "", "a message that is not JSON");
            continue;
        }
        // The tests go from the outside in, so that each lookup is made only on a value of the
        // right kind. An array or a bare number fails the first one, and the sequence number is
        // taken only when it is an integer.
        if (!message.is_object() || message.value("type", json()) != "request" || !message.contains("command") ||
            !message["command"].is_string()) {
            int64_t seq = message.is_object() && message.contains("seq") && message["seq"].is_number_integer()
                              ? message["seq"].get<int64_t>()
                              : 0;
            fail(seq, "", "a message that is no request (it needs \"type\": \"request\" and a \"command\")");
            continue;
        }
        // handle reads seq as an integer outside its try block, so it has to be one from here on.
        if (!message.contains("seq") || !message["seq"].is_number_integer()) message["seq"] = 0;
        const std::string command = message["command"];
        if (command == "pause") {
            if (!launchedFlag.load()) {
                fail(message["seq"], command, "no program is launched yet: send launch first");
                continue;
            }
            {
                // A pause while nothing runs or waits to run does nothing.
                std::lock_guard<std::mutex> hold(runLock);
                if (runsPending > 0) askStop();
            }
            respond(message);
            continue;
        }
        if (command == "threads") {
            // Answered even before launch, since nothing of the simulator is needed for it.
            respond(message, json{{"threads", json::array({json{{"id", threadId}, {"name", "PIC16F84A"}}})}});
            continue;
        }
        if (command == "disconnect" || command == "terminate") {
            // Set before the stop is asked, so that the run which the stop ends finds it set and
            // sends no stopped event. The request itself still goes through the queue.
            endAsked.store(true);
            askStop();
        }
        if (mayRun(message)) {
            std::lock_guard<std::mutex> hold(runLock);
            // Counted before the request is queued. The other way round, the session's thread
            // could finish it and lower the count first, and a pause in between would be dropped.
            ++runsPending;
        }
        enqueue(std::move(message));
    }
    // The end of input is marked under the lock and signalled, so the waiting thread cannot miss
    // it; a run in progress is stopped as well.
    std::lock_guard<std::mutex> hold(queueLock);
    inputEnded = true;
    askStop();
    queueReady.notify_one();
}

// Returns 0, or 1 when output of the serial line was lost. Called once, on the thread that owns
// the simulator.
int Session::serve() {
    // The reader may outlive the session's end, blocked on input the client never closes: it
    // shares the Session, and touches only the queue, the writer and the stop latch.
    std::thread reader([self = shared_from_this()] { self->readRequests(); });
    reader.detach();
    for (;;) {
        json request;
        {
            std::unique_lock<std::mutex> hold(queueLock);
            // The condition is tested under the lock before each sleep, so a request queued before
            // the wait begins is not missed.
            queueReady.wait(hold, [this] { return !queue.empty() || inputEnded; });
            // An empty queue here means the input has ended. Requests that were queued before the
            // end are still handled first.
            if (queue.empty()) break;
            request = std::move(queue.front());
            queue.pop_front();
        }
        handle(request);
        // The request has not been changed since the reader counted it, so mayRun gives the same
        // answer and runsPending comes back to its earlier value. This is done for failed requests
        // too, as handle catches their exceptions.
        if (mayRun(request)) runRequestDone();
        if (ended) break;
    }
    // The result is asked for only after shutdown, so that it takes in whatever closing down
    // finds.
    shutdown(*sim);
    return uartOutputLost(*sim) ? 1 : 0;
}

void Session::handle(const json& request) {
    const std::string command = request["command"];
    const int64_t seq = request["seq"].get<int64_t>();
    // A named object, so that args can refer to it for the whole call.
    const json noArguments = json::object();
    // Missing arguments, or ones that are no object, count as an empty object. A handler that
    // needs a field then fails in at() and the client gets an ordinary error response.
    const json& args = request.contains("arguments") && request["arguments"].is_object() ? request["arguments"] : noArguments;
    // A handler that throws is answered in the catch blocks. Handlers therefore check their
    // arguments before they call respond; an exception after it would send a second response to
    // the same request.
    try {
        if (command == "initialize") return initialize(request);
        if (command == "launch") return launch(request, args);
        if (command == "attach") throw RequestError{"attach is not supported: Kestrel launches the program itself"};
        if (command == "disconnect") return endSession(request, true);
        if (command == "terminate") return endSession(request, false);
        if (command == "setExceptionBreakpoints") return respond(request, json{{"breakpoints", json::array()}});
        static const char* const needingProgram[] = {
            "setBreakpoints", "setInstructionBreakpoints", "setFunctionBreakpoints", "configurationDone",
            "stackTrace", "scopes", "variables", "setVariable", "setExpression", "evaluate", "disassemble",
            "continue", "next", "stepIn", "stepOut", "stepBack", "reverseContinue", "dataBreakpointInfo", "setDataBreakpoints", "readMemory", "writeMemory"};
        // The list is checked before needProgram, so an unknown command is named as such even with
        // no program launched. A name added to it needs its own branch below, because whatever is
        // left at the end is treated as stepOut.
        if (std::find(std::begin(needingProgram), std::end(needingProgram), command) == std::end(needingProgram))
            throw RequestError{"unknown request: " + command};
        needProgram();
        if (command == "setBreakpoints") return setBreakpoints(request, args);
        if (command == "setInstructionBreakpoints") return setInstructionBreakpoints(request, args);
        if (command == "setFunctionBreakpoints") return setFunctionBreakpoints(request, args);
        if (command == "configurationDone") return configurationDone(request);
        if (command == "stackTrace") return stackTrace(request, args);
        if (command == "scopes") return respond(request, json{{"scopes", scopesBody()}});
        if (command == "variables") return variables(request, args);
        if (command == "setVariable") return setVariable(request, args);
        if (command == "setExpression") return setExpression(request, args);
        if (command == "evaluate") return evaluate(request, args);
        if (command == "disassemble") return disassemble(request, args);
        if (command == "dataBreakpointInfo") return dataBreakpointInfo(request, args);
        if (command == "readMemory") return readMemory(request, args);
        if (command == "writeMemory") return writeMemory(request, args);
        if (command == "setDataBreakpoints") return setDataBreakpoints(request, args);
        if (command == "continue") return continueRequest(request);
        if (command == "next") return stepRequest(request, args, true);
        if (command == "stepIn") return stepRequest(request, args, false);
        if (command == "stepBack") return stepBack(request, args);
        if (command == "reverseContinue") return reverseContinue(request);
        return stepOut(request);
    } catch (const RequestError& error) {
        fail(seq, command, error.message);
    } catch (const json::exception& error) {
        // The library's own text after its "[json.exception.type_error.302] " tag.
        std::string what = error.what();
        // "[json.exception.out_of_range.403] key 'line' not found" is sent as "bad arguments: key
        // 'line' not found". A text without the tag is sent whole.
        size_t tag = what.find("] ");
        fail(seq, command, "bad arguments: " + (tag == std::string::npos ? what : what.substr(tag + 2)));
    } catch (const std::exception& error) {
        // Catches what is left of the standard exceptions, such as a failed allocation, so that
        // one request does not end the process.
        fail(seq, command, std::string("the request could not be carried out: ") + error.what());
    }
}

void Session::initialize(const json& request) {
    if (initialized) throw RequestError{"initialize was already received"};
    initialized = true;
    // What is true here tells the client which requests and arguments it may send, so a capability
    // and its handling have to change together: supportsLogPoints, for example, stands for the
    // logMessage read in breakpointFrom.
    respond(request, json{{"supportsConfigurationDoneRequest", true},
                          {"supportsFunctionBreakpoints", true},
                          {"supportsConditionalBreakpoints", true},
                          {"supportsHitConditionalBreakpoints", true},
                          {"supportsLogPoints", true},
                          {"supportsInstructionBreakpoints", true},
                          {"supportsEvaluateForHovers", true},
                          {"supportsSetVariable", true},
                          {"supportsSetExpression", true},
                          {"supportsSteppingGranularity", true},
                          {"supportsDisassembleRequest", true},
                          {"supportsTerminateRequest", true},
                          {"supportsDataBreakpoints", true},
                          {"supportsReadMemoryRequest", true},
                          {"supportsWriteMemoryRequest", true},
                          {"supportsStepBack", true},
                          {"supportsRestartRequest", false},
                          {"exceptionBreakpointFilters", json::array()}});
}

std::string textArgument(const json& args, const char* name) {
    // Absent, null and empty text all come back as an empty string, so callers cannot tell them
    // apart; another type is the client's error.
    if (!args.contains(name) || args[name].is_null()) return {};
    if (!args[name].is_string()) throw RequestError{std::string("\"") + name + "\" must be a string"};
    return args[name].get<std::string>();
}

bool flagArgument(const json& args, const char* name) {
    // Absent and null both mean false. A text such as "true" is refused and not converted.
    if (!args.contains(name) || args[name].is_null()) return false;
    if (!args[name].is_boolean()) throw RequestError{std::string("\"") + name + "\" must be true or false"};
    return args[name].get<bool>();
}

void Session::launch(const json& request, const json& args) {
    if (launched) throw RequestError{"a program is already launched"};
    const std::string program = textArgument(args, "program");
    if (program.empty()) throw RequestError{"launch needs \"program\": the HEX or COD file to run"};
    // A path as long as the buffer is refused too, since the terminating zero needs the last
    // place.
    if (program.size() >= sim->fileName.size()) throw RequestError{"the program's path is too long"};
    const std::string script = textArgument(args, "script");
    const std::string stimulusFile = textArgument(args, "stimulus");
    const std::string uartIn = textArgument(args, "uartIn");
    const std::string uartOut = textArgument(args, "uartOut");
    const std::string vcdFile = textArgument(args, "vcd");
    const bool chipModel = flagArgument(args, "chipModel");
    const bool noTranslate = flagArgument(args, "noTranslate");
    stopOnEntry = flagArgument(args, "stopOnEntry");
    std::string frequency;
    if (args.contains("frequency") && !args["frequency"].is_null()) {
        const json& f = args["frequency"];
        // A number becomes text so that both forms take the same way through the frequency
        // command: 4000000 is sent on as "frequency 4000000". A fraction such as 4.5 is neither an
        // integer nor a string and is refused.
        if (f.is_number_unsigned() || f.is_number_integer()) frequency = std::to_string(f.get<int64_t>());
        else if (f.is_string()) frequency = f.get<std::string>();
        else throw RequestError{"\"frequency\" must be a number of hertz or a text such as \"4M\""};
    }
    for (const std::string* name : {&program, &script, &stimulusFile, &uartIn}) {
        if (name->empty()) continue;
        // Opened only to see that it can be, then closed. A wrong path is thus refused before the
        // simulator is touched, and the client can send launch again.
        std::FILE* file = openRegularFile(name->c_str());
        if (!file) throw RequestError{"cannot open " + *name + openFailureReason(errno)};
        std::fclose(file);
    }

    // Everything the start-up prints goes to the console; a failure's text is the error's message.
    platform.beginCapture();
    // Throws on each call, so the lines after a call run only when the step succeeded. It ends the
    // capture first; otherwise console text would go on being collected and not sent.
    auto failWith = [this](const std::string& what) {
        std::string said = platform.endCapture();
        while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
        throw RequestError{said.empty() ? what : said};
    };
    if (noTranslate) sim->cpu.translate = false;
    if (chipModel) setChipModel(*sim, true);
    if (!uartIn.empty() && !openUartInput(*sim, uartIn.c_str())) failWith("cannot open " + uartIn);
    if (!uartOut.empty() && !openUartOutput(*sim, uartOut.c_str())) failWith("cannot create " + uartOut);
    // Set before the reset and the load, since loadInternal is given no path of its own.
    std::snprintf(sim->fileName.data(), sim->fileName.size(), "%s", program.c_str());
    resetInternal(*sim);
    loadInternal(*sim);
    // Comes after the load and before the script, so a frequency command in the script has the
    // last word.
    if (!frequency.empty()) runCommandLine("frequency " + frequency);
    if (!stimulusFile.empty()) {
        std::FILE* file = openRegularFile(stimulusFile.c_str());
        if (!file) failWith("cannot open " + stimulusFile);
        loadStimulus(*sim, file);
        std::fclose(file);
    }
    if (!vcdFile.empty() && !vcdStart(*sim, vcdFile.c_str())) failWith("unable to create " + vcdFile);
    bool quit = false;
    if (!script.empty()) {
        // The path is put on the command line as the argument of cmdInput, and runScript then
        // carries out the lines. The script comes last, when the program, stimulus and trace are
        // in place.
        sim->line.set(script.c_str());
        skipBlanks(sim->line);
        cmdInput(*sim, -1);
        quit = !runScript();
    }
    // Ends the capture before the response, so the start-up text reaches the client as one piece
    // ahead of it, and later text is sent as it comes.
    std::string said = platform.endCapture();
    if (!said.empty()) sendOutput("console", said);
    launched = true;
    launchedFlag.store(true);
    respond(request);
    // Sent after the response: it tells the client to send its breakpoints now, which need the
    // loaded program. configurationDone then starts the run.
    sendEvent("initialized");
    if (quit) {
        // The script quit. The program is reported as over, but the session goes on answering
        // until the client disconnects or the input ends.
        sendEvent("exited", json{{"exitCode", uartOutputLost(*sim) ? 1 : 0}});
        sendEvent("terminated");
    }
}

// --- Breakpoints.

json Session::breakpointBody(const Breakpoint& b) const {
    json body{{"id", b.id}, {"verified", b.verified}};
    if (!b.verified) return body;
    body["instructionReference"] = addressText(b.address);
    SourcePosition position = lineAt(sim->lineMap, b.address);
    if (position.known()) {
        body["source"] = sourceOf(position.file);
        body["line"] = position.line;
    }
    return body;
}

// Each address appears once, however many breakpoints share it, because the engine needs one place
// per address. breakpointsStop later looks at all the breakpoints there.
std::vector<uint16_t> Session::breakAddresses() const {
    std::vector<uint16_t> addresses;
    auto take = [&](const std::vector<Breakpoint>& list) {
        for (const Breakpoint& b : list)
            if (b.verified && std::find(addresses.begin(), addresses.end(), b.address) == addresses.end())
                addresses.push_back(b.address);
    };
    for (const auto& [file, list] : sourceBreakpoints) take(list);
    take(instructionBreakpoints);
    take(functionBreakpoints);
    return addresses;
}

// The engine holds this many address breakpoints in a run; one more is kept for a step's return.
constexpr size_t maxBreakAddresses = RunControl::maxTempBreaks - 1;

// Marks as unverified, with a message, the breakpoints of list past the engine's room.
void limitBreakpoints(std::vector<Breakpoint>& list, std::vector<uint16_t> others, json& bodies) {
    // Works in the client's order, so the earlier breakpoints of the list get the room. bodies has
    // to be parallel to list, as entry i is replaced by the refusal.
    for (size_t i = 0; i < list.size(); ++i) {
        Breakpoint& b = list[i];
        if (!b.verified) continue;
        // An address already counted costs nothing: with 0x0010 in others, a further breakpoint at
        // 0x0010 is kept even when the room is used up.
        if (std::find(others.begin(), others.end(), b.address) != others.end()) continue;
        if (others.size() >= maxBreakAddresses) {
            b.verified = false;
            bodies[i] = json{{"id", b.id}, {"verified", false},
                             {"message", "Kestrel holds at most " + std::to_string(maxBreakAddresses) +
                                             " breakpoint addresses at once"}};
            continue;
        }
        // others is the function's own copy, so addresses added here count for the rest of the
        // list without changing the caller's.
        others.push_back(b.address);
    }
}

Breakpoint breakpointFrom(const json& wanted) {
    Breakpoint b;
    b.condition = textArgument(wanted, "condition");
    b.hitCondition = textArgument(wanted, "hitCondition");
    b.logMessage = textArgument(wanted, "logMessage");
    return b;
}

void Session::replaceBreakpoints(const json& request, const json& args, std::vector<Breakpoint>& list,
                                 const char* kind, const std::function<std::string(const json&, Breakpoint&)>& place) {
    // The protocol sends the whole list each time, so the old one goes. It is emptied before
    // breakAddresses is called below, which then counts only the breakpoints of the other lists.
    list.clear();
    std::vector<Breakpoint> placed;
    json bodies = json::array();
    const json requested = args.contains("breakpoints") ? args["breakpoints"] : json::array();
    for (const json& wanted : requested) {
        Breakpoint b = breakpointFrom(wanted);
        // A refused breakpoint gets an id too, and one sent again unchanged gets a new id and
        // starts with no hits.
        b.id = nextBreakpointId++;
        b.kind = kind;
        // An empty text from place means that it has set the address; any other text is the reason
        // shown beside the unverified breakpoint.
        const std::string message = place(wanted, b);
        b.verified = message.empty();
        bodies.push_back(b.verified ? breakpointBody(b) : json{{"id", b.id}, {"verified", false}, {"message", message}});
        placed.push_back(std::move(b));
    }
    // Done while the new breakpoints are still outside list. After this step the three kinds
    // together fit into the engine's room, which engineRun relies on when it fills tempBreaks
    // unchecked.
    limitBreakpoints(placed, breakAddresses(), bodies);
    list = std::move(placed);
    respond(request, json{{"breakpoints", bodies}});
}

void Session::setBreakpoints(const json& request, const json& args) {
    const json& source = args.at("source");
    std::string path = textArgument(source, "path");
    if (path.empty()) path = textArgument(source, "name");
    // Files are matched by name without directory, since the path in the editor and the one the
    // program was built with may differ. -1 stands for no match and for no name given.
    const int file = path.empty() ? -1 : findSourceFile(sim->lineMap, lastComponent(path));
    std::vector<Breakpoint> elsewhere;  // of a file without code: none is kept
    // Breakpoints of an unknown file still get ids and a message each; they are kept in a local
    // list that goes away with this call.
    replaceBreakpoints(request, args, file >= 0 ? sourceBreakpoints[file] : elsewhere, "breakpoint",
                       [&](const json& wanted, Breakpoint& b) -> std::string {
                           const int64_t line = wanted.at("line").get<int64_t>();
                           if (!hasSourceLines(sim->lineMap)) return "the program has no source lines: launch its COD file";
                           if (file < 0) return "no code of the program comes from " + lastComponent(path);
                           CodeLine found;
                           if (line < 1 || line > 65535 ||
                               !codeLineFrom(sim->lineMap, static_cast<uint16_t>(file), static_cast<uint16_t>(line), found))
                               return "no line with code at or after line " + std::to_string(line);
                           b.address = found.address;
                           return {};
                       });
}

void Session::setInstructionBreakpoints(const json& request, const json& args) {
    replaceBreakpoints(request, args, instructionBreakpoints, "instruction breakpoint",
                       [](const json& wanted, Breakpoint& b) -> std::string {
                           std::optional<uint32_t> address = parseAddressText(wanted.at("instructionReference").get<std::string>());
                           // Worked out in 64 bits, so that a negative or large sum is seen by the
                           // range check before it is cut to 16 bits. Text that is no address
                           // gives -1 and fails the same check.
                           const int64_t at = address ? static_cast<int64_t>(*address) + wanted.value("offset", int64_t{0}) : -1;
                           if (at < 0 || at >= programWords) return "no program address there";
                           b.address = static_cast<uint16_t>(at);
                           return {};
                       });
}

void Session::setFunctionBreakpoints(const json& request, const json& args) {
    replaceBreakpoints(request, args, functionBreakpoints, "function breakpoint",
                       [this](const json& wanted, Breakpoint& b) -> std::string {
                           const std::string name = wanted.at("name").get<std::string>();
                           uint16_t value = 0;
                           SymbolKind kind = SymbolKind::Label;
                           // Only labels count: a symbol of another kind may have a value that
                           // looks like an address but names no code. The lookup has to come
                           // before kind and value are tested, as it fills them in.
                           if (name.empty() ||
                               findSymbol(sim->symbols, name.c_str(), name.size(), value, &kind) != SymbolLookup::Found ||
                               kind != SymbolKind::Label || value >= programWords)
                               return "no label " + name;
                           b.address = value;
                           return {};
                       });
}

// Looks at the address alone. Conditions, hit counts and log messages are not considered, so true
// does not mean that a run would stop here.
bool Session::pcAtBreakpoint() const {
    std::vector<uint16_t> addresses = breakAddresses();
    return std::find(addresses.begin(), addresses.end(), static_cast<uint16_t>(sim->cpu.pc)) != addresses.end();
}

// "{expression}" in a log message is replaced by the expression's value.
std::string Session::interpolate(const std::string& message) {
    std::string text;
    for (size_t i = 0; i < message.size(); ++i) {
        // The first '}' after the '{' closes it, so braces do not nest. A '{' with no '}' after it
        // is copied as plain text.
        size_t close = message[i] == '{' ? message.find('}', i) : std::string::npos;
        if (close == std::string::npos) {
            text.push_back(message[i]);
            continue;
        }
        std::string expression = message.substr(i + 1, close - i - 1);
        // An expression without a value stays visible: "n={foo}" becomes "n={foo?}" when foo is
        // unknown.
        text += evaluateText(*sim, expression).value_or("{" + expression + "?}");
        // Puts i on the '}', and the loop's own step goes past it.
        i = close;
    }
    return text;
}

// Looks at each verified breakpoint at the PC even after one has asked for a stop, so that all hit
// counts stay right and end lists every id. With several that stop, the last one gives the stop
// its reason.
bool Session::breakpointsStop(RunEnd& end, bool counting) {
    const uint16_t pc = static_cast<uint16_t>(sim->cpu.pc);
    const uint64_t now = sim->run.totalCycles;
    bool stop = false;
    auto check = [&](std::vector<Breakpoint>& list) {
        for (Breakpoint& b : list) {
            if (!b.verified || b.address != pc) continue;
            if (!b.condition.empty()) {
                uint32_t value = 0;
                // A condition that cannot be evaluated counts as met, so the run stops there
                // instead of passing silently. One with the value 0 goes on before the hit is
                // counted.
                if (!parseValue(*sim, b.condition.c_str(), value)) {
                    if (counting) sendOutput("console", "breakpoint condition " + b.condition + " cannot be evaluated\n");
                } else if (value == 0) {
                    continue;
                }
            }
            // The number of this arrival, counting it: 1 for the first.
            uint32_t hits = b.hits + 1;
            if (counting) {
                ++b.hits;
                countHit(b.id);
            } else {
                // Takes off the hits recorded at this moment or later. With hits at cycles 100 to
                // 500 in steps of 100, b.hits is 5; searched again at 300, the count is 6 less the
                // three at 300, 400 and 500, which makes it the third arrival, as it was going
                // forward.
                for (const CountedHit& hit : countedHits) hits -= hit.id == b.id && hit.at >= now;
            }
            if (!hitConditionMet(b.hitCondition, hits)) continue;
            if (!b.logMessage.empty()) {
                if (counting) sendOutput("console", interpolate(b.logMessage) + "\n");
                // A breakpoint with a log message prints and never stops the run, though its hits
                // are counted like the others.
                continue;
            }
            stop = true;
            end.hitIds.push_back(b.id);
            end.hitKind = b.kind;
        }
    };
    for (auto& [file, list] : sourceBreakpoints) check(list);
    check(instructionBreakpoints);
    check(functionBreakpoints);
    return stop;
}

// A hit counted now, for going back; hits older than the history reaches are never taken off again.
void Session::countHit(int id) {
    const History& h = sim->history;
    // With no snapshot there is nothing to go back to, so the whole list is dropped; this also
    // keeps it from growing through a long run.
    while (!countedHits.empty() && (h.snapshots.empty() || countedHits.front().at < h.snapshots.front()->totalCycles))
        countedHits.pop_front();
    countedHits.push_back(CountedHit{sim->run.totalCycles, id});
}

// --- Runs.

StopReason Session::engineRun(uint64_t limit, bool withBreakpoints, std::optional<uint16_t> target) {
    RunControl& run = sim->run;
    RunCommandScope scope(*sim);
    // Set up anew for each run, so nothing of an earlier run or replay stays in force.
    run.tempBreakCount = 0;
    if (withBreakpoints) {
        // Fits without a check because limitBreakpoints keeps the addresses to one fewer than the
        // array holds. The place left over is for target below.
        for (uint16_t a : breakAddresses()) run.tempBreaks[run.tempBreakCount++] = BreakRange{a, a};
        if (target) run.tempBreaks[run.tempBreakCount++] = BreakRange{*target, *target};
    }
    // Register breakpoints obey the same switch, so a single step made without breakpoints is not
    // stopped by them either.
    run.regBreaksInForce = withBreakpoints && sim->regBreakpoints.on ? sim->regBreakpoints.count : 0;
    run.cycleLimit = limit;
    run.timeLimit = run.timeLeft = 0;
    run.stopReason = StopReason::None;
    sim->cpu.run(*sim);
    accountRunTime(*sim);
    // Cleared again, so that a command typed in the debug console does not run with the adapter's
    // breakpoints. The stop reason is taken out and reset for the same purpose.
    run.tempBreakCount = 0;
    StopReason reason = run.stopReason;
    run.stopReason = StopReason::None;
    return reason;
}

// Alternates between two kinds of engine run: one instruction without breakpoints to get off an
// address that would stop it at once, then a free run with them. An engine stop that no breakpoint
// wants, because of a condition, a hit count or a log message, leads round the loop again. depth
// matters only with a target.
RunEnd Session::runUntil(std::optional<uint16_t> target, uint16_t depth) {
    RunEnd end;
    // A data breakpoint left its instruction undone: it runs first, unchecked.
    bool stepOff = pcAtBreakpoint() || (target && sim->cpu.pc == *target) ||
                   (abandonedPc == sim->cpu.pc && abandonedAt == sim->run.totalCycles);
    // Cleared as soon as it has been read, so the mark excuses one instruction and not a later
    // arrival at the same address.
    abandonedPc = 0xFFFF;
    for (;;) {
        // Catches a pause that came while no engine run was there to see it: before the run, or
        // between two turns of the loop.
        if (pauseAsked.exchange(false)) {
            platform.events.clearStop();
            end.paused = true;
            return end;
        }
        if (stepOff) {
            stepOff = false;
            end.reason = engineRun(1, false, std::nullopt);
            if (end.reason != StopReason::InstructionCount) return end;
            // The one instruction may itself be the return that was waited for, so the target is
            // checked before the free run, which could not see it as a new arrival.
            if (target && sim->cpu.pc == *target && sim->cpu.stackDepth <= depth) {
                end.reachedTarget = true;
                return end;
            }
        }
        end.reason = engineRun(noCycleLimit, true, target);
        if (end.reason == StopReason::Keypress) {
            // The latch and the flag come from the same askStop, so both are cleared; one left
            // over would pause the next run.
            pauseAsked.store(false);
            platform.events.clearStop();
            end.paused = true;
            return end;
        }
        if (end.reason == StopReason::Register || end.reason == StopReason::RegisterWriteValue) {
            // The pair marks this exact moment. If the PC or the cycle count has changed by the
            // next run, the mark no longer fits and the instruction there is checked as usual.
            abandonedPc = static_cast<uint16_t>(sim->cpu.pc);
            abandonedAt = sim->run.totalCycles;
        }
        if (end.reason != StopReason::Memory) return end;
        // The depth tells the awaited return from others to the same address. In a recursive
        // routine with depth 1, reaching target at depth 2 is an inner return, and the run goes
        // on.
        if (target && sim->cpu.pc == *target && sim->cpu.stackDepth <= depth) {
            end.reachedTarget = true;
            return end;
        }
        // Asked only after the target test, so an arrival at the return address ends the step
        // without adding to a breakpoint's hits.
        if (breakpointsStop(end)) return end;
        stepOff = true;
    }
}

void Session::reportStop(const RunEnd& end, const std::string& suffix) {
    // The client is ending the session and expects no further stop; the exited and terminated
    // events follow instead.
    if (end.paused && endAsked.load()) return;
    json body{{"threadId", threadId}, {"allThreadsStopped", true}};
    if (end.paused) {
        body["reason"] = "pause";
    } else if (end.reachedTarget || end.reason == StopReason::InstructionCount) {
        // A finished step needs no description. This test comes before the one for Memory because
        // a return reached through the engine's address stop has that reason as well.
        body["reason"] = "step";
    } else if (end.reason == StopReason::Memory) {
        // A stop going forward has no description here, as the client has the ids; only a reverse
        // one gets the text with its suffix.
        body["reason"] = end.hitKind;
        body["hitBreakpointIds"] = end.hitIds;
        if (!suffix.empty()) body["description"] = std::string(describeStop(end.reason).text) + suffix;
    } else {
        const StopDescription stop = describeStop(end.reason);
        const std::string text = stop.text + suffix;
        body["reason"] = stop.reason;
        body["description"] = text;
        body["text"] = text;
        // Stops of the engine's own belong to no breakpoint id the client knows, so they are also
        // written to the console.
        sendOutput("console", "Breakpoint: " + text + "\n");
    }
    sendEvent("stopped", body);
}

void Session::configurationDone(const json& request) {
    // Answered first, because the run below may last until the user pauses it.
    respond(request);
    if (configured) return;
    configured = true;
    if (stopOnEntry) {
        sendEvent("stopped", json{{"reason", "entry"}, {"threadId", threadId}, {"allThreadsStopped", true}});
        return;
    }
    // A breakpoint at the first instruction stops before it runs.
    RunEnd atStart;
    // Needed because runUntil steps off an address with a breakpoint before it checks anything. If
    // this check says no stop, that stepping off also keeps the same arrival from being counted
    // twice.
    if (pcAtBreakpoint() && breakpointsStop(atStart)) {
        atStart.reason = StopReason::Memory;
        return reportStop(atStart);
    }
    reportStop(runUntil(std::nullopt, 0));
}

void Session::continueRequest(const json& request) {
    respond(request, json{{"allThreadsContinued", true}});
    // The target is empty, so the depth of 0 is not used.
    reportStop(runUntil(std::nullopt, 0));
}

void Session::stepRequest(const json& request, const json& args, bool over) {
    // Read before respond: a granularity of the wrong type throws, and the request is then
    // answered once, with the error.
    const bool byInstruction = args.value("granularity", std::string()) == "instruction";
    respond(request);
    const SourcePosition start = lineAt(sim->lineMap, static_cast<uint16_t>(sim->cpu.pc));
    // The depth before the step. A call shows as one more, and the return of a step over has to
    // come back to this value or less.
    const uint16_t depth = sim->cpu.stackDepth;
    RunEnd end;
    for (;;) {
        // Checked on every turn, as a step by line can go round many times on a line that loops.
        if (pauseAsked.exchange(false)) {
            platform.events.clearStop();
            end.paused = true;
            break;
        }
        // A single instruction runs without breakpoints, so a step can leave the address it stands
        // on and is not held by a data breakpoint.
        end.reason = engineRun(1, false, std::nullopt);
        if (end.reason != StopReason::InstructionCount) break;
        // Over a call: to its return, unless a breakpoint inside stops first.
        if (over && static_cast<uint16_t>(sim->cpu.stackDepth - depth) == 1) {
            const Cpu& cpu = sim->cpu;
            // stackIndex is one past the newest entry. Adding stackSlots before the remainder
            // keeps the index from going below zero: with eight slots, index 0 gives slot 7.
            uint16_t back = cpu.stack[(cpu.stackIndex + stackSlots - 1) % stackSlots];
            end = runUntil(back, depth);
            // Something inside the call stopped the run, so its own reason is reported and the
            // step ends there.
            if (!end.reachedTarget) break;
        }
        end.reason = StopReason::InstructionCount;
        if (byInstruction) break;
        const SourcePosition now = lineAt(sim->lineMap, static_cast<uint16_t>(sim->cpu.pc));
        // Without a known line at the start there is nothing to compare, so one instruction is the
        // whole step. Code with no line information differs from start as well and ends it.
        if (!start.known() || now != start) break;
        // The same line again (a loop on one line, the rest of a macro): on, unless a
        // breakpoint stands here.
        if (pcAtBreakpoint()) break;
    }
    reportStop(end);
}

void Session::stepOut(const json& request) {
    const Cpu& cpu = sim->cpu;
    // With nothing on the stack there is no return address. This is checked before the response,
    // so the client gets an error and not a run without end.
    if (cpu.stackDepth == 0) throw RequestError{"Stack is empty"};
    respond(request);
    uint16_t back = cpu.stack[(cpu.stackIndex + stackSlots - 1) % stackSlots];
    // The return removes one level, so a routine at depth 2 is left when the return address is
    // reached at depth 1 or less; a deeper call returning to the same address does not end it.
    reportStop(runUntil(back, static_cast<uint16_t>(cpu.stackDepth - 1)));
}

// --- Going back.

bool Session::backOne(std::string& refusal) {
    const uint64_t before = sim->run.totalCycles;
    // The back command tells why it refused only in its printed text, so that is captured for the
    // error message and kept off the console.
    platform.beginCapture();
    runCommandLine("back 1");
    std::string said = platform.endCapture();
    // The command gives no result to go by, so the cycle count decides: unchanged means that it
    // did not move.
    if (sim->run.totalCycles != before) {
        rewindHits();
        return true;
    }
    while (!said.empty() && said.back() == '\n') said.pop_back();
    refusal = said.empty() ? "cannot go back" : said;
    return false;
}

// Gives null for an id whose breakpoint has been replaced since. The pointer is into one of the
// lists, so it is good only until that list changes.
Breakpoint* Session::breakpointWithId(int id) {
    auto find = [id](std::vector<Breakpoint>& list) -> Breakpoint* {
        for (Breakpoint& b : list)
            if (b.id == id) return &b;
        return nullptr;
    };
    for (auto& [file, list] : sourceBreakpoints)
        if (Breakpoint* b = find(list)) return b;
    if (Breakpoint* b = find(instructionBreakpoints)) return b;
    return find(functionBreakpoints);
}

void Session::rewindHits() {
    // The mark of a data breakpoint's stop belongs to a moment that has been left.
    abandonedPc = 0xFFFF;
    const uint64_t now = sim->run.totalCycles;
    // Only later hits go. With hits at 100, 200 and 300 and the machine back at 200, the one at
    // 300 is taken off and the one at 200 stays, since the machine stands at that arrival and
    // runUntil steps off without counting it again.
    while (!countedHits.empty() && countedHits.back().at > now) {
        if (Breakpoint* b = breakpointWithId(countedHits.back().id); b && b->hits > 0) --b->hits;
        countedHits.pop_back();
    }
}

// Back by source line mirrors next: back over the moments deeper in the stack than where the step
// began (the calls made and the interrupts taken), to a moment on another line, then on back to
// the first moment of that line's run there.
void Session::stepBack(const json& request, const json& args) {
    const bool byInstruction = args.value("granularity", std::string()) == "instruction";
    auto position = [this] { return lineAt(sim->lineMap, static_cast<uint16_t>(sim->cpu.pc)); };
    const SourcePosition start = position();
    const uint16_t depth = sim->cpu.stackDepth;
    std::string refusal;
    // The first step back is made before the response, so a refusal can still be the request's
    // error. Later refusals only end the search where it stands.
    if (!backOne(refusal)) throw RequestError{refusal};
    respond(request);
    RunEnd end;
    end.reason = StopReason::InstructionCount;
    // Takes a waiting pause and remembers it in end. It clears what it finds, so it gives true
    // once per pause, and the loops below have to end on that.
    auto paused = [&] {
        if (!pauseAsked.exchange(false)) return false;
        platform.events.clearStop();
        end.paused = true;
        return true;
    };
    if (!byInstruction && start.known()) {
        // A PC on the starting line or a deeper stack keeps the loop going. paused is asked before
        // backOne, so after a pause the machine is not moved again.
        while ((sim->cpu.stackDepth > depth || position() == start) && !paused() && backOne(refusal)) {
        }
        const SourcePosition line = position();
        const uint16_t lineDepth = sim->cpu.stackDepth;
        // Nothing is left to do for the line when the first loop ended by a pause, by running out
        // of history inside a call, or at code without a line.
        const bool early = end.paused || !line.known() || sim->cpu.stackDepth > depth;
        while (!early && !paused()) {
            if (!backOne(refusal)) break;  // the oldest moment kept is on the line
            if (sim->cpu.stackDepth > lineDepth || (sim->cpu.stackDepth == lineDepth && position() == line)) continue;
            // One before the line's run: forward again to its first moment.
            if (engineRun(1, false, std::nullopt) == StopReason::Keypress) end.paused = true;
            break;
        }
    }
    if (!end.paused) paused();  // a pause that stopped a back in the middle
    reportStop(end);
}

void Session::replayBreakpoints(bool on) {
    RunControl& run = sim->run;
    // Clears first, so that calling it with false leaves no breakpoint in force and calling it
    // again with true does not add the addresses twice.
    run.tempBreakCount = 0;
    run.regBreaksInForce = 0;
    run.decidingBreaks = false;
    if (!on) return;
    for (uint16_t a : breakAddresses()) run.tempBreaks[run.tempBreakCount++] = BreakRange{a, a};
    run.regBreaksInForce = sim->regBreakpoints.on ? sim->regBreakpoints.count : 0;
}

// As the forward search of the back command's reverse, with the adapter's breakpoints deciding:
// a stop before an instruction belongs to the interval that instruction starts, one after it (a
// read value, the watchdog) to that instruction's interval.
bool Session::lastStopBefore(ReplayScope& scope, uint64_t end, bool endIsNow, RunEnd& last, uint64_t& at) {
    // Goes forward from stop to stop and overwrites last each time, so the latest one is left at
    // the end. The machine is then somewhere past that moment, which is why reverseContinue
    // restores the snapshot and replays up to at.
    RunControl& run = sim->run;
    bool found = false;
    while (run.totalCycles < end && !scope.stopped()) {
        replayBreakpoints(true);
        const uint64_t before = run.totalCycles;
        // One cycle more than is left to end, so that arriving at end does not use up the limit
        // and a stop at end itself can still be seen.
        replayRun(*sim, end - run.totalCycles + 1);
        const StopReason reason = run.stopReason;
        if (!hitReason(reason)) {
            // Ended without a breakpoint: past end there is nothing more to find, and a run that
            // did not move would repeat for ever. Otherwise it goes on from where it is.
            if (run.totalCycles == before || run.totalCycles >= end) break;
            continue;
        }
        RunEnd here;
        here.reason = reason;
        const bool inInterval =
            run.totalCycles < end || (!endIsNow && !leavesInstruction(reason) && run.totalCycles == end);
        // With end at 500 and a later snapshot there, a stop before the instruction at 500 is
        // found from that snapshot, but one made after the instruction that finishes at 500
        // belongs here. When end is now, neither counts, as the machine already stands there. Only
        // address stops are put to breakpointsStop.
        if (inInterval && (reason != StopReason::Memory || breakpointsStop(here, false))) {
            last = here;
            at = run.totalCycles;
            found = true;
        }
        // The instruction has not run yet and would stop again in the same place, so it is run
        // once with the breakpoints off.
        if (leavesInstruction(reason)) {
            replayBreakpoints(false);
            replayRun(*sim, 1);
            if (run.runCycles == 0) break;  // a check that holds the processor where it is
        }
    }
    return found;
}

void Session::reverseContinue(const json& request) {
    History& h = sim->history;
    if (!h.on) throw RequestError{"History is off"};
    syncHistory(*sim);
    // The oldest snapshot at the present cycle count means there is no earlier moment to go to.
    if (h.snapshots.empty() || h.snapshots.front()->totalCycles == sim->run.totalCycles)
        throw RequestError{std::string("Cannot go back past ") + historyStart(h)};
    // Keeps the present state, so that a search that fails or is paused can put the machine back.
    Present present(*sim);
    if (!present.state) throw RequestError{"Not enough memory to go back"};
    const uint64_t now = sim->run.totalCycles;
    RunEnd last;
    uint64_t at = 0;
    bool found = false, failed = false;
    size_t i = h.snapshots.size();
    {
        ReplayScope scope(*sim);
        // Tries the newest interval first and stops at the first that has a hit. With snapshots at
        // 0, 1000 and 2000 and now at 2500, stops at 300 and 700 are found in the third try, and
        // 700 is the one kept.
        while (i > 0 && !found && !scope.stopped()) {
            --i;
            restoreMachine(*sim, *h.snapshots[i]);
            const bool newest = i + 1 == h.snapshots.size();
            // An interval ends where the next snapshot begins; the newest one ends at the present
            // moment.
            found = lastStopBefore(scope, newest ? now : h.snapshots[i + 1]->totalCycles, newest, last, at);
        }
        if (found) {
            // The search ran past the stop it found, so the machine goes back to the same snapshot
            // and is replayed, without breakpoints, exactly to that cycle count.
            restoreMachine(*sim, *h.snapshots[i]);
            replayBreakpoints(false);
            uint64_t passes = 0;
            failed = !replayToCycle(*sim, at, passes);
            if (!failed && leavesInstruction(last.reason)) {
                // Stopped by the breakpoint again, as the forward run was.
                replayBreakpoints(true);
                replayRun(*sim, 1);
            }
        } else {
            // No earlier stop: the machine goes to the oldest moment kept, and i says so to
            // standAfter.
            i = 0;
            restoreMachine(*sim, *h.snapshots[0]);
        }
        // Read while the scope still exists: a pause during the search or the second replay counts
        // as a failure as well, and the two are told apart below.
        failed = failed || scope.stopped();
    }
    if (failed) {
        // The machine is back at the moment it came from, so no hits are taken off on this path.
        present.putBack(*sim);
        // Without a pause the replay itself went wrong, which is an error. A pause is a success
        // for the client: it gets a response and a stop where it was.
        if (!h.replayStopped) throw RequestError{"The run could not be repeated: reverse is not possible"};
        platform.events.clearStop();
        pauseAsked.store(false);
        respond(request);
        RunEnd paused;
        paused.paused = true;
        return reportStop(paused);
    }
    standAfter(*sim, i);
    // Called once the machine stands at its final moment, since it compares the recorded hits with
    // the present cycle count.
    rewindHits();
    // Answered only now, unlike continue, because until here the request could still fail.
    respond(request);
    if (!found) {
        const std::string text = std::string("Oldest moment kept, ") + historyStart(h) + " (reverse)";
        sendOutput("console", "Breakpoint: " + text + "\n");
        // "entry" is told only when the kept history goes back to the load with nothing dropped,
        // so that the oldest moment really is the program's start.
        return sendEvent("stopped", json{{"reason", h.begunBy && std::strcmp(h.begunBy, "the load") == 0 && !h.olderDropped ? "entry" : "step"},
                                         {"threadId", threadId}, {"allThreadsStopped", true},
                                         {"description", text}, {"text", text}});
    }
    // Has to follow rewindHits, which clears this mark. With it, a continue from here runs the
    // watched instruction instead of stopping on it again.
    if (last.reason == StopReason::Register || last.reason == StopReason::RegisterWriteValue) {
        abandonedPc = static_cast<uint16_t>(sim->cpu.pc);
        abandonedAt = sim->run.totalCycles;
    }
    reportStop(last, " (reverse)");
}

void Session::endSession(const json& request, bool disconnect) {
    // The run this was meant to silence has ended by now, as requests are handled one after
    // another.
    endAsked.store(false);
    respond(request);
    if (!ended) {
        sendEvent("exited", json{{"exitCode", uartOutputLost(*sim) ? 1 : 0}});
        sendEvent("terminated");
    }
    // terminate ends the program; the client then disconnects.
    if (disconnect) ended = true;
    else {
        launched = false;
        launchedFlag.store(false);
    }
}

// --- State.

std::string Session::sourcePath(uint16_t file) const {
    const std::string& name = sim->lineMap.files[file].name;
    const std::string directory = directoryOf(sim->fileName.data());
    // For the program /work/out/blink.cod and the file name src/blink.asm, the places tried are
    // /work/out/src/blink.asm, /work/out/blink.asm and then src/blink.asm from the working
    // directory. An absolute name skips the first place. The first regular file wins.
    for (const std::string& candidate : {name[0] == '/' ? std::string() : directory + "/" + name,
                                         directory + "/" + lastComponent(name), name}) {
        if (!candidate.empty() && isFile(candidate)) {
            char resolved[PATH_MAX];
            return realpath(candidate.c_str(), resolved) ? std::string(resolved) : candidate;
        }
    }
    // No such file was found, so the name is given as the program has it.
    return name;
}

json Session::sourceOf(uint16_t file) const {
    return json{{"name", std::string(shownName(sim->lineMap.files[file]))}, {"path", sourcePath(file)}};
}

void Session::stackTrace(const json& request, const json& args) {
    std::vector<FrameAddress> frames = frameAddresses(sim->cpu);
    // A start past the last frame is cut to the number of frames and gives an empty list;
    // totalFrames still tells the full count.
    const size_t first = std::min<size_t>(args.value("startFrame", 0), frames.size());
    const int64_t levels = args.value("levels", int64_t{0});
    json bodies = json::array();
    // levels of 0 or less, or none given, means all the frames from first on.
    for (size_t i = first; i < frames.size() && (levels <= 0 || static_cast<int64_t>(i - first) < levels); ++i) {
        const FrameAddress& frame = frames[i];
        json body{{"id", static_cast<int>(i)},
                  {"name", frameName(*sim, frame)},
                  {"line", 0},
                  {"column", 0},
                  {"instructionPointerReference", addressText(frame.shown)}};
        SourcePosition position = lineAt(sim->lineMap, frame.shown);
        if (position.known()) {
            body["source"] = sourceOf(position.file);
            body["line"] = position.line;
            body["column"] = 1;
        }
        bodies.push_back(body);
    }
    respond(request, json{{"stackFrames", bodies}, {"totalFrames", frames.size()}});
}

void Session::variables(const json& request, const json& args) {
    const int reference = args.at("variablesReference").get<int>();
    // An empty result means an unknown reference, which is not the same as a known one with no
    // variables in it.
    std::optional<json> list = variablesBody(*sim, reference);
    if (!list) throw RequestError{"no variables under reference " + std::to_string(reference)};
    respond(request, json{{"variables", *list}});
}

void Session::setVariable(const json& request, const json& args) {
    const int reference = args.at("variablesReference").get<int>();
    const std::string name = args.at("name").get<std::string>();
    const std::string value = args.at("value").get<std::string>();
    std::string error;
    // On failure error holds the text for the client; on success the returned object is the whole
    // body of the response.
    std::optional<json> changed = setVariableValue(*sim, reference, name, value, error);
    if (!changed) throw RequestError{error};
    respond(request, *changed);
}

void Session::setExpression(const json& request, const json& args) {
    const std::string expression = args.at("expression").get<std::string>();
    const std::string value = args.at("value").get<std::string>();
    std::string error;
    std::optional<json> changed = setExpressionValue(*sim, expression, value, error);
    if (!changed) throw RequestError{error};
    respond(request, *changed);
}

bool Session::runCommandLine(const std::string& text) {
    // Runs dispatchLine first; when that quits, && skips the script and the result is false.
    sim->line.set(text.c_str());
    // A command that opened a script (input) has its lines run here, as the command loop would.
    return dispatchLine(*sim) && runScript();
}

bool Session::runScript() {
    bool goesOn = true;
    // Returns at once with true when no script is open, so it can follow any command. A quit in
    // the script ends the loop through goesOn.
    while (sim->console.script && goesOn) {
        readLine(*sim, ">", sim->line.text);
        if (sim->console.endOfInput) break;
        goesOn = dispatchLine(*sim);
    }
    // Done on each way out of the loop, and the end mark is cleared with it, so the end of a
    // script is not taken later for the end of the session's input.
    sim->console.closeScript();
    sim->console.endOfInput = false;
    return goesOn;
}

void Session::evaluate(const json& request, const json& args) {
    const std::string expression = args.at("expression").get<std::string>();
    // Hovers and watches take this path, which evaluates the text and runs no command. The 0 tells
    // the client that there is nothing to unfold.
    if (args.value("context", std::string()) != "repl") {
        std::optional<std::string> value = evaluateText(*sim, expression);
        if (!value) throw RequestError{"cannot evaluate " + expression};
        return respond(request, json{{"result", *value}, {"variablesReference", 0}});
    }
    // The debug console is Kestrel's prompt.
    if (expression.size() >= CommandLine::size)
        throw RequestError{"a command line holds at most " + std::to_string(CommandLine::size - 1) + " characters"};
    // Remembered to tell afterwards whether the command moved the machine.
    const uint64_t cyclesBefore = sim->run.totalCycles;
    const uint32_t pcBefore = sim->cpu.pc;
    // The command's console text becomes the result. What the program itself sends during the run
    // still goes out at once as stdout.
    platform.beginCapture();
    const bool goesOn = runCommandLine(expression);
    std::string said = platform.endCapture();
    platform.events.clearStop();
    // Only read, not taken: serve calls runRequestDone after this request, and that clears it.
    const bool paused = pauseAsked.load();
    while (!said.empty() && said.back() == '\n') said.pop_back();
    if (sim->run.totalCycles < cyclesBefore) rewindHits();  // back or reverse typed there
    respond(request, json{{"result", said}, {"variablesReference", 0}});
    if (!goesOn) {
        sendEvent("exited", json{{"exitCode", uartOutputLost(*sim) ? 1 : 0}});
        sendEvent("terminated");
        // A quit typed here ends the session itself, unlike a quit in the launch script.
        ended = true;
        return;
    }
    // Going, stepping or setting the PC makes the client's view stale, so it is told of a stop; a
    // command that only prints leaves both values as they were. The PC is compared too because it
    // can change without a cycle passing.
    if (sim->run.totalCycles != cyclesBefore || sim->cpu.pc != pcBefore)
        sendEvent("stopped", json{{"reason", paused ? "pause" : "step"}, {"threadId", threadId}, {"allThreadsStopped", true},
                                  {"description", "after " + expression}});
}

void Session::disassemble(const json& request, const json& args) {
    std::optional<uint32_t> base = parseAddressText(args.at("memoryReference").get<std::string>());
    if (!base) throw RequestError{"no program address: " + args["memoryReference"].get<std::string>()};
    const int64_t count = args.at("instructionCount").get<int64_t>();
    if (count < 0 || count > 65536) throw RequestError{"instructionCount must be from 0 to 65536"};
    const int64_t from = static_cast<int64_t>(*base) + args.value("offset", int64_t{0}) + args.value("instructionOffset", int64_t{0});
    json lines = json::array();
    // One entry is made for each address, even below 0 or past the program's end, so the answer
    // has exactly the number of instructions asked for. The signed 64-bit address keeps those
    // values apart from real ones.
    for (int64_t a = from; a < from + count; ++a) lines.push_back(instructionBody(*sim, a, [this](uint16_t file) { return sourceOf(file); }));
    respond(request, json{{"instructions", lines}});
}

void Session::dataBreakpointInfo(const json& request, const json& args) {
    const std::string name = args.at("name").get<std::string>();
    std::optional<uint8_t> address = registerAddress(*sim, name);
    if (!address) {
        // A null dataId tells the client that no data breakpoint can be set on this name. It is a
        // normal answer, not a failed request.
        return respond(request, json{{"dataId", nullptr},
                                     {"description", name + " is no file register: a data breakpoint watches one"}});
    }
    char id[8];
    // This text comes back in setDataBreakpoints and is read there by parseAddressText, so the two
    // have to agree on its form.
    std::snprintf(id, sizeof id, "0x%02X", *address);
    respond(request, json{{"dataId", id},
                          {"description", name + " (" + id + ")"},
                          {"accessTypes", json::array({"read", "write", "readWrite"})},
                          {"canPersist", false}});
}

// The data breakpoints are Kestrel's register breakpoints (the regbreakpoints list).
void Session::setDataBreakpoints(const json& request, const json& args) {
    RegBreakpoints& list = sim->regBreakpoints;
    // Replaces the whole list, with it any entries made by the regbreakpoints command.
    list.count = 0;
    json bodies = json::array();
    const json requested = args.contains("breakpoints") ? args["breakpoints"] : json::array();
    for (const json& wanted : requested) {
        const int id = nextBreakpointId++;
        std::optional<uint32_t> address = parseAddressText(wanted.at("dataId").get<std::string>());
        const std::string access = wanted.value("accessType", std::string("write"));
        // Bit 1 stands for read and bit 2 for write, so readWrite is 3; 0 marks an unknown word. A
        // missing access type means write.
        const uint8_t bits = access == "read" ? 1 : access == "write" ? 2 : access == "readWrite" ? 3 : 0;
        std::string message;
        if (!address || *address > 0xFF) message = "no register " + wanted["dataId"].get<std::string>();
        else if (bits == 0) message = "access type " + access + " is none of read, write and readWrite";
        else if (list.count >= RegBreakpoints::capacity)
            message = "Kestrel holds at most " + std::to_string(RegBreakpoints::capacity) + " register breakpoints";
        if (!message.empty()) {
            bodies.push_back(json{{"id", id}, {"verified", false}, {"message", message}});
            continue;
        }
        RegBreakpoint& b = list.entries[list.count++];
        // The entry may still hold fields of an earlier breakpoint, so it is reset before the
        // range and access are filled in.
        b = RegBreakpoint{};
        b.first = b.last = static_cast<uint16_t>(*address);
        b.access = bits;
        bodies.push_back(json{{"id", id}, {"verified", true}});
    }
    // An empty list switches the checks off, and engineRun then puts none in force.
    list.on = list.count != 0;
    respond(request, json{{"breakpoints", bodies}});
}

MemoryPlace memoryArgument(const json& args) {
    const std::string reference = args.at("memoryReference").get<std::string>();
    std::optional<MemoryPlace> place = parseMemoryReference(reference);
    if (!place) throw RequestError{"no memory at " + reference};
    // The reference itself was checked against the memory, but the offset may lead outside it on
    // either side. "0x000A" with offset 3 is program byte 23; "reg:0x02" with offset -4 is byte
    // -2. Callers have to deal with both ends.
    place->byte += args.value("offset", int64_t{0});
    return *place;
}

void Session::readMemory(const json& request, const json& args) {
    const MemoryPlace place = memoryArgument(args);
    const int64_t count = args.at("count").get<int64_t>();
    if (count < 0 || count > 65536) throw RequestError{"count must be from 0 to 65536"};
    std::vector<uint8_t> bytes = readMemoryBytes(*sim, place.memory, place.byte, count);
    // Bytes before the memory's start are not returned; those past its end count as unreadable.
    const int64_t first = std::max<int64_t>(place.byte, 0);
    // Reading 10 register bytes from 250 gives the 6 up to 255 and 4 unreadable ones. Reading 10
    // from -4 gives the 6 from 0 on, with first at 0 and none unreadable.
    const int64_t after = std::max<int64_t>(place.byte + count - first - static_cast<int64_t>(bytes.size()), 0);
    // With nothing read at all, the whole count is reported as unreadable.
    respond(request, json{{"address", memoryReference(place.memory, first)},
                          {"data", toBase64(bytes)},
                          {"unreadableBytes", bytes.empty() ? count : after}});
}

void Session::writeMemory(const json& request, const json& args) {
    const MemoryPlace place = memoryArgument(args);
    std::optional<std::vector<uint8_t>> bytes = fromBase64(args.at("data").get<std::string>());
    if (!bytes) throw RequestError{"the data is not base64"};
    const int64_t room = memoryBytes(place.memory) - place.byte;
    // Checked before any byte is written, as writeMemoryBytes does not check its range.
    if (place.byte < 0) throw RequestError{"the write starts before the memory"};
    // Ten bytes to register address 250 have room for 6. They are refused as 4 bytes too long,
    // unless the client allows a partial write.
    if (static_cast<int64_t>(bytes->size()) > room) {
        if (!args.value("allowPartial", false))
            throw RequestError{"the write runs " + std::to_string(bytes->size() - room) + " bytes past the end of the memory"};
        bytes->resize(static_cast<size_t>(room));
    }
    writeMemoryBytes(*sim, place.memory, place.byte, *bytes);
    respond(request, json{{"offset", args.value("offset", int64_t{0})}, {"bytesWritten", bytes->size()}});
    // Tells the client that the contents have changed, so that its open memory views can be read
    // again.
    sendEvent("memory", json{{"memoryReference", args["memoryReference"]}, {"offset", args.value("offset", int64_t{0})},
                             {"count", bytes->size()}});
}

}  // namespace

int serveDap(std::FILE* input, int outputFd) {
    // A client that stops reading makes a failed write, not the end of the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::shared_ptr<Session> session;
    try {
        // Made with make_shared because serve calls shared_from_this, which needs an owning
        // shared_ptr.
        session = std::make_shared<Session>(input, outputFd);
    } catch (const std::bad_alloc&) {
    }
    // A failed allocation of the session leaves the pointer null, so both failures end here with
    // status 2; serve itself gives 0 or 1.
    if (!session || !session->createSimulator()) {
        std::fputs("not enough memory\n", stderr);
        return 2;
    }
    int status = session->serve();
    // The reader may still hold the session while it waits for input, so the simulator is freed
    // here explicitly and not left to the session's destructor.
    session->releaseSimulator();
    return status;
}

}  // namespace kestrel::dap
