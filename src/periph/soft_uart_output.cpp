// Where the soft UART's bytes go and come from: the --uart-out file or standard output, the user
// screen and its echo in batch mode, the expectation a firmware test runs, and the --uart-in file.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "periph/soft_uart.h"
#include "platform/regular_files.h"
#include "screen/user_screen.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

// --- Output sinks.

// After a failed write the bytes are dropped; the failure is reported where the run ends.
void sinkFlush(SoftUartSink& sink, Simulator& sim) {
    const uint32_t count = sink.pending.committed.load(std::memory_order_relaxed);
    if (count == 0) return;
    if (sink.toMirror) {
        sim.platform.mirrorProgramText(sink.buffer.data(), count);
    } else if (sink.error == 0 && !sink.pending.flush()) {
        sink.error = errno ? errno : EIO;
    }
    sink.pending.committed.store(0);
}

inline void sinkPut(SoftUartSink& sink, Simulator& sim, char c) {
    uint32_t count = sink.pending.committed.load(std::memory_order_relaxed);
    if (count == sink.buffer.size()) {
        sinkFlush(sink, sim);
        count = 0;
    }
    sink.buffer[count] = c;
    sink.pending.committed.store(count + 1, std::memory_order_release);
}

// The sink writes to fd from an empty buffer, or with toMirror through the platform's mirror.
void sinkOpen(SoftUartSink& sink, int fd, bool toMirror, const char* name) {
    sink.open = true;
    sink.toMirror = toMirror;
    sink.name = name;
    sink.pending.fd = fd;
    sink.pending.data = sink.buffer.data();
    sink.pending.committed.store(0);
    sink.pending.offset.store(toMirror ? SignalFlushFile::noOffset : 0);
    sink.error = 0;
    sink.errorReported = false;
}

// A failed write of the --uart-out file, once.
void reportSinkError(Simulator& sim, SoftUartSink& sink) {
    if (sink.error == 0 || sink.errorReported) return;
    sink.errorReported = true;
    sim.console.print("cannot write ");
    sim.console.print(sink.name.c_str());
    sim.console.printf(": %s; serial output to it stopped\n", std::strerror(sink.error));
}

// Closes the --uart-out file; a failure counts as a failed write.
void sinkClose(SoftUartSink& sink) {
    if (!sink.open) return;
    sink.open = false;
    unregisterSignalFlush(&sink.pending);
    if (sink.toMirror || sink.pending.fd < 0) return;
    if (::close(sink.pending.fd) != 0 && sink.error == 0) sink.error = errno ? errno : EIO;
    sink.pending.fd = -1;
}

}  // namespace

// A received byte: to the --uart-out file as it is, and shown on the user screen (a byte 0 shows
// nothing), also in the output log. Standard output in batch mode takes the text the screen shows.
void deliverSoftUartByte(Simulator& sim, uint8_t byte) {
    SoftUart& uart = sim.softUart;
    if (sim.deviceListeners.muted) return;
    if (uart.out.open) sinkPut(uart.out, sim, static_cast<char>(byte));
    sim.deviceListeners.byteReceived(sim, byte);
    if (byte == 0) return;
    if (uart.echoOn) {
        char text[4] = {static_cast<char>(byte), '\0'};
        if (sim.screen.hexDisplay) std::snprintf(text, sizeof text, "%02X ", byte);
        for (const char* p = text; *p; ++p) sinkPut(uart.echo, sim, *p);
    }
    showProgramOutput(sim, byte);
}
// --- The --uart-in file: its bytes enter the queue as if typed, as long as it has room.

void feedSoftUartInput(Simulator& sim) {
    SoftUart& uart = sim.softUart;
    SoftUartSource& in = uart.in;
    if (!in.file || !uart.rx.configured) return;
    while (!uart.rx.queueFull()) {
        if (in.next == in.count) {
            in.count = static_cast<uint16_t>(std::fread(in.buffer.data(), 1, in.buffer.size(), in.file));
            in.next = 0;
            // At its end the file stays open: the run history may go back to where it was read.
            if (in.count == 0) return;
        }
        uart.rx.queue[uart.rx.head] = in.buffer[in.next++];
        uart.rx.head = static_cast<uint8_t>((uart.rx.head + 1) & (SoftUartRx::queueSize - 1));
    }
}
// "5 framing errors", "1 parity error", "5 framing, 2 parity errors": short enough for the setting
// line to stay within 80 columns; empty when both are 0.
void describeSoftUartErrors(char* text, size_t size, uint32_t framing, uint32_t parity) {
    int at = 0;
    text[0] = '\0';
    if (framing != 0) at = std::snprintf(text, size, parity != 0 ? "%u framing, " : "%u framing", framing);
    const uint32_t last = parity != 0 ? parity : framing;
    if (parity != 0) at += std::snprintf(text + at, size - static_cast<size_t>(at), "%u parity", parity);
    if (last != 0) std::snprintf(text + at, size - static_cast<size_t>(at), last == 1 ? " error" : " errors");
}
SoftUart::~SoftUart() {
    // Only a session that did not end (a test) gets here with the file open; between runs its
    // buffer is empty.
    sinkClose(out);
    if (in.file) std::fclose(in.file);
}
void startSoftUartOutput(Simulator& sim) {
    SoftUart& uart = sim.softUart;
    uart.echoOn = !uart.out.open && sim.platform.linesMode() && !sim.deviceListeners.muted;
    if (uart.echoOn) {
        sinkOpen(uart.echo, sim.platform.mirrorFd(), true, "");
        registerSignalFlush(&uart.echo.pending);
    }
    if (uart.out.open) registerSignalFlush(&uart.out.pending);
}

void softUartRunEnds(Simulator& sim) {
    SoftUart& uart = sim.softUart;
    if (uart.out.open) {
        sinkFlush(uart.out, sim);
        unregisterSignalFlush(&uart.out.pending);
        reportSinkError(sim, uart.out);
    }
    if (uart.echoOn) {
        const uint32_t count = uart.echo.pending.committed.load(std::memory_order_relaxed);
        const bool lineEnded = count == 0 || uart.echo.buffer[count - 1] == '\n';
        sinkFlush(uart.echo, sim);
        unregisterSignalFlush(&uart.echo.pending);
        uart.echo.open = false;
        // The run's report starts on a line of its own.
        if (!lineEnded) sim.platform.mirrorText("\n", 1);
    }
    uart.echoOn = false;
    // Frames that went wrong in this run: the likeliest cause is a baud rate the program does not use.
    const uint32_t framing = uart.tx.framingErrors - uart.tx.framingErrorsBefore;
    const uint32_t parity = uart.tx.parityErrors - uart.tx.parityErrorsBefore;
    if (framing != 0 || parity != 0) {
        char errors[64];
        describeSoftUartErrors(errors, sizeof errors, framing, parity);
        sim.console.printf("softuart: %s; is the %s right?\n", errors, framing != 0 ? "baud rate" : "format");
    }
}

bool openUartOutput(Simulator& sim, const char* name) {
    SoftUartSink& out = sim.softUart.out;
    closeUartOutput(sim);
    if (std::strcmp(name, "-") == 0) {
        sinkOpen(out, sim.platform.mirrorFd(), true, name);
        return true;
    }
    // A FIFO or a device would block the open or a write in the middle of a run.
    const int fd =
        fileKind(name) == FileKind::Other ? -1 : ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        sim.console.printf("cannot create soft UART output file %s%s\n", name, openFailureReason(errno).c_str());
        return false;
    }
    sinkOpen(out, fd, false, name);
    return true;
}

void closeUartOutput(Simulator& sim) {
    SoftUartSink& out = sim.softUart.out;
    sinkFlush(out, sim);
    sinkClose(out);
    reportSinkError(sim, out);
}

bool uartOutputLost(const Simulator& sim) { return sim.softUart.out.error != 0; }

bool openUartInput(Simulator& sim, const char* name) {
    SoftUartSource& in = sim.softUart.in;
    if (in.file) std::fclose(in.file);
    in.count = in.next = 0;
    in.file = openRegularFile(name);
    if (!in.file) {
        sim.console.printf("cannot open soft UART input file %s%s\n", name, openFailureReason(errno).c_str());
        return false;
    }
    return true;
}
}  // namespace kestrel
