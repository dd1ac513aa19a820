#include "screen/line_editor.h"

#include <cstring>

#include "shell/simulator.h"

namespace kestrel {

namespace {
constexpr int maxLine = 127;
}

void readScriptLine(Simulator& sim, char* buf) {
    Console& con = sim.console;
    int n = 0;
    for (;;) {
        int c = std::fgetc(con.script);
        if (c == EOF) {
            con.closeScript();
            break;
        }
        if (c == '\r' || c == '\n') {
            // CR LF, LF CR, CR CR and LF LF each end one line.
            int next = std::fgetc(con.script);
            if (next != '\r' && next != '\n' && next != EOF) std::fseek(con.script, -1, SEEK_CUR);
            if (next == EOF || std::ftell(con.script) >= con.scriptLength) con.closeScript();
            break;
        }
        if (n < maxLine) buf[n++] = static_cast<char>(c);
    }
    buf[n] = '\0';
    con.print(buf);
    con.print("\n");
}

void editLine(Simulator& sim, const char* prompt, char* buf) {
    (void)prompt;
    Console& con = sim.console;
    int n = 0;
    for (;;) {
        int k = sim.platform.readKey();
        if (k == key::EndOfInput) {
            con.endOfInput = true;
            break;
        }
        if (k == key::Enter) break;
        if (k == key::Backspace) {
            if (n > 0) {
                --n;
                con.cursorLeft(1);
                con.print(" ");
                con.cursorLeft(1);
            }
            continue;
        }
        if (k < 0x100 && n < maxLine) {
            char echo[2] = {static_cast<char>(k), '\0'};
            buf[n++] = echo[0];
            con.print(echo);
        }
    }
    buf[n] = '\0';
    con.print("\n");
    if (!con.endOfInput) std::memcpy(con.history.data(), buf, static_cast<size_t>(n) + 1);
}

void readLine(Simulator& sim, const char* prompt, char* buf) {
    Console& con = sim.console;
    con.print(prompt);
    buf[0] = '\0';
    if (con.script) {
        readScriptLine(sim, buf);
        return;
    }
    if (sim.platform.linesMode()) {
        if (!sim.platform.readInputLine(buf, 128)) {
            // The end of input acts as quit.
            buf[0] = '\0';
            con.endOfInput = true;
            con.print("\n");
            return;
        }
        // Echoed like a script line; a terminal that showed the line as it was typed is not sent it again.
        con.mirror = !sim.platform.inputEchoed();
        con.print(buf);
        con.print("\n");
        con.mirror = true;
        return;
    }
    editLine(sim, prompt, buf);
}

}  // namespace kestrel
