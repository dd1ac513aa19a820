#include "screen/line_editor.h"

#include <algorithm>
#include <cstring>

#include "screen/user_screen.h"
#include "screen/windows.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

constexpr int maxLine = 127;
constexpr int lastWindow = 7;
constexpr int del = 0x7F;  // Ctrl-Backspace

constexpr int ctrl(char letter) { return letter & 0x1F; }

// Puts characters in front of the typed-ahead queue, so that they come before what it held;
// what does not fit is dropped from its end.
void typeAheadInFront(Console& con, const char* chars, int count) {
    int capacity = static_cast<int>(con.typeAhead.size());
    count = std::min(count, capacity);
    int kept = std::min<int>(con.typeAheadCount, capacity - count);
    std::memmove(con.typeAhead.data() + count, con.typeAhead.data(), static_cast<size_t>(kept));
    std::memcpy(con.typeAhead.data(), chars, static_cast<size_t>(count));
    con.typeAheadCount = static_cast<uint16_t>(count + kept);
}

// The next key of the line: from the typed-ahead queue while it holds characters, else the keyboard.
int nextKey(Simulator& sim) {
    Console& con = sim.console;
    if (con.typeAheadCount == 0) return waitKey(sim);
    int c = static_cast<uint8_t>(con.typeAhead[0]);
    --con.typeAheadCount;
    std::memmove(con.typeAhead.data(), con.typeAhead.data() + 1, con.typeAheadCount);
    return c;
}

// One keyboard line being edited: buf[0, n) is the text, p the cursor position within it. The
// console cursor always stands on the cell of position p.
struct LineEdit {
    Simulator& sim;
    Console& con;
    const char* prompt;
    char* buf;
    int n = 0;
    int p = 0;
    bool remember = true;
    int recalled = -1;                // the history line shown, counted back from the newest; -1: none
    char draft[LineHistory::lineSize] = {};  // the line as typed, kept while Up and Down show others
    bool finishWithEnter = false;  // a macro text ended in a line feed

    void toEnd() {
        con.cursorRight(n - p);
        p = n;
    }

    void left() {
        if (p > 0) {
            con.cursorLeft(1);
            --p;
        }
    }

    void right() {
        if (p < n) {
            con.cursorRight(1);
            ++p;
        }
    }

    void home() {
        con.cursorLeft(p);
        p = 0;
    }

    // Removes the characters [from, to) around the cursor: the rest of the line moves left, blanks
    // cover the cells it left, and the cursor stands at from.
    void erase(int from, int to) {
        if (from >= to) return;
        con.cursorLeft(p - from);
        for (int i = to; i < n; ++i) {
            buf[from + i - to] = buf[i];
            con.printChar(static_cast<uint8_t>(buf[i]));
        }
        for (int i = from; i < to; ++i) con.printChar(' ');
        con.cursorLeft(n - from);
        n -= to - from;
        p = from;
    }

    void backspace() {
        if (p > 0) erase(p - 1, p);
    }

    // Ctrl-W: the blanks before the cursor and the word before them.
    void eraseWord() {
        int from = p;
        while (from > 0 && buf[from - 1] == ' ') --from;
        while (from > 0 && buf[from - 1] != ' ') --from;
        erase(from, p);
    }

    void cancel() {
        // The backslash stands at the cursor; the next line starts below the whole line.
        con.print("\\");
        con.cursorRight(std::max(0, n - p - 1));
        n = p = 0;
        remember = false;
    }

    void type(int k) {
        if (n >= maxLine) return;
        char c = static_cast<char>(k);
        if (p < n && !con.insertMode) {
            buf[p] = c;
        } else {
            if (p < n) {
                // Shift the tail right, re-echoing it from its end backwards.
                con.cursorRight(n - p);
                for (int i = n - 1; i >= p; --i) {
                    buf[i + 1] = buf[i];
                    con.printChar(static_cast<uint8_t>(buf[i + 1]));
                    con.cursorLeft(2);
                }
            }
            buf[p] = c;
            ++n;
        }
        ++p;
        con.printChar(static_cast<uint8_t>(c));
    }

    // Appends macro text k to the end of the line; true when it ended with a line feed.
    bool macro(int slot) {
        const std::array<char, 128>& text = sim.macros.text[static_cast<size_t>(slot)];
        toEnd();
        for (char c : text) {
            if (c == '\0') return false;
            if (c == '\n') return true;
            if (n < maxLine) {
                buf[n++] = c;
                p = n;
                con.printChar(static_cast<uint8_t>(c));
            }
        }
        return false;
    }

    void recall() {
        int length = static_cast<int>(std::strlen(con.history.data()));
        if (length > n) typeAheadInFront(con, con.history.data() + n, length - n);
        else if (macro(key::F3 - key::F1)) finishWithEnter = true;
    }

    // Shows another line in place of the one being edited, with the cursor at its end.
    void replaceLine(const char* text) {
        con.cursorLeft(p);
        for (int i = 0; i < n; ++i) con.printChar(' ');
        con.cursorLeft(n);
        n = static_cast<int>(std::min(std::strlen(text), static_cast<size_t>(maxLine)));
        std::memcpy(buf, text, static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) con.printChar(static_cast<uint8_t>(buf[i]));
        p = n;
    }

    // Up: the line before the one shown; Down: the one after it, and after the newest the line
    // as it was typed.
    void older() {
        const LineHistory& h = con.recall;
        if (recalled + 1 >= h.count) return;
        if (recalled < 0) {
            std::memcpy(draft, buf, static_cast<size_t>(n));
            draft[n] = '\0';
        }
        replaceLine(h.fromNewest(++recalled));
    }

    void newer() {
        if (recalled < 0) return;
        --recalled;
        replaceLine(recalled < 0 ? draft : con.recall.fromNewest(recalled));
    }

    void tab() {
        static constexpr char spaces[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
        typeAheadInFront(con, spaces, 8 - con.cursorColumn % 8);
    }

    void redisplay() {
        rebuildScreen(sim, 0);
        con.print(prompt);
        for (int i = 0; i < n; ++i) con.printChar(static_cast<uint8_t>(buf[i]));
        p = n;
    }

    // Ctrl-L: the display shows every cell again, the windows painted anew; the line stays.
    void repaint() {
        refreshWindows(sim);
        sim.platform.repaint();
    }

    void visitWindows() {
        drawFrame(sim, 0, frameNormal);
        for (int w = 1; w <= lastWindow; ++w)
            if (windowTakesFocus(sim, w)) runWindowKeyHandler(sim, w);
        drawFrame(sim, 0, frameFocused);
        con.moveCursor(con.cursorRow, con.cursorColumn);
    }

    void toggleInsert() {
        con.insertMode = !con.insertMode;
        drawFrame(sim, 0, frameFocused);
        con.moveCursor(con.cursorRow, con.cursorColumn);
    }

    // Runs the editor from its first key to the end of the line.
    void run(int k) {
        for (;; k = nextKey(sim)) {
            switch (k) {
                case key::EndOfInput:
                    con.endOfInput = true;
                    remember = false;
                    toEnd();
                    return;
                case key::Enter: toEnd(); return;
                case key::Esc:
                case ctrl('C'): cancel(); return;
                case ctrl('D'):
                    // On an empty command line, the end of input: Kestrel ends as with quit.
                    if (n == 0 && std::strcmp(prompt, ">") == 0) {
                        con.endOfInput = true;
                        remember = false;
                        return;
                    }
                    break;
                case key::Tab: tab(); break;
                case key::F3: recall(); break;
                case key::F11: redisplay(); break;
                case key::CtrlTab: visitWindows(); break;
                case key::Up: older(); break;
                case key::Down: newer(); break;
                case key::Left: left(); break;
                case key::Right: right(); break;
                case key::Home:
                case ctrl('A'): home(); break;
                case key::End:
                case ctrl('E'): toEnd(); break;
                case ctrl('U'): erase(0, p); break;
                case ctrl('K'): erase(p, n); break;
                case ctrl('W'): eraseWord(); break;
                case ctrl('L'): repaint(); break;
                case key::Ins: toggleInsert(); break;
                case key::Del:
                    if (p < n) {
                        right();
                        backspace();
                    }
                    break;
                case key::Backspace: backspace(); break;
                default:
                    if (k >= key::F1 && k <= key::F10) {
                        if (macro(k - key::F1)) return;
                    } else if (k >= ' ' && k < 0x100 && k != del) {
                        // Other control characters would stand in the line as glyphs and spoil it.
                        type(k);
                    }
                    break;
            }
            if (finishWithEnter) return;
        }
    }
};

void readKeyboardLine(Simulator& sim, const char* prompt, char* buf) {
    Console& con = sim.console;
    con.typeAheadCount = 0;
    int k = waitKey(sim);
    if (k == key::F12 || k == key::F11) {
        while (sim.platform.pollKey() >= 0) sim.platform.readKey();
        if (k == key::F12) {
            // One trace step; the "t" is not echoed.
            std::strcpy(buf, "t");
            con.print("\n");
        } else {
            rebuildScreen(sim, 0);
        }
        return;
    }
    loadLineHistory(con.recall);
    LineEdit edit{sim, con, prompt, buf};
    edit.run(k);
    con.print("\n");
    buf[edit.n] = '\0';
    if (edit.remember) {
        std::memcpy(con.history.data(), buf, static_cast<size_t>(edit.n) + 1);
        // Only command lines: answers to questions (Overwrite it?) are not worth recalling.
        if (std::strcmp(prompt, ">") == 0) rememberLine(con.recall, buf);
    }
    // Recalled characters left over do not leak into the next line.
    con.typeAheadCount = 0;
}

// True when the script has no byte left: it holds no further line, not even an empty one.
bool scriptAtEnd(std::FILE* script) {
    int c = std::fgetc(script);
    if (c == EOF) return true;
    std::ungetc(c, script);
    return false;
}

}  // namespace

int waitKey(Simulator& sim) {
    if (sim.platform.pollKey() < 0) sim.platform.present();
    return sim.platform.readKey();
}

void readScriptLine(Simulator& sim, char* buf) {
    Console& con = sim.console;
    con.lineFile = con.scriptName;
    con.lineNumber = con.scriptLines + 1;
    int n = 0;
    for (;;) {
        int c = std::fgetc(con.script);
        if (c == EOF) {
            // The end of the file, or a read error: the line ends with what was collected.
            con.closeScript();
            break;
        }
        if (c == '\r' || c == '\n') {
            // CR LF, LF CR, CR CR and LF LF each end one line.
            int next = std::fgetc(con.script);
            if (next != '\r' && next != '\n' && next != EOF) std::ungetc(next, con.script);
            // The line numbers a text editor shows: LF LF and CR CR end an empty line too.
            con.scriptLines += next == c ? 2 : 1;
            // A script whose length is unknown (not seekable) ends only at its end of file.
            if (next == EOF || (con.scriptLength >= 0 && std::ftell(con.script) >= con.scriptLength))
                con.closeScript();
            break;
        }
        if (n < maxLine) buf[n++] = static_cast<char>(c);
    }
    buf[n] = '\0';
    con.print(buf);
    con.print("\n");
}

void readLine(Simulator& sim, const char* prompt, char* buf) {
    Console& con = sim.console;
    // An empty script (or one cut short since it was opened) closes before its prompt, so that it
    // shows no line of its own and the line comes from where it would without the script.
    if (con.script && scriptAtEnd(con.script)) con.closeScript();
    con.print(prompt);
    buf[0] = '\0';
    if (con.script) {
        readScriptLine(sim, buf);
        return;
    }
    con.lineFile = "stdin";
    con.lineNumber = ++con.inputLines;
    if (sim.platform.linesMode()) {
        InputLine got = sim.platform.readInputLine(buf, maxLine + 1);
        if (got == InputLine::End) {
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
        // A line the editor could not have taken is refused whole: its start alone might be another
        // command, or name another file.
        if (got == InputLine::TooLong) {
            buf[0] = '\0';
            con.printf("line too long (at most %d characters)\n", maxLine);
        } else if (got == InputLine::NulByte) {
            buf[0] = '\0';
            con.endOfInput = true;
            con.print("NUL byte in the input: not command text, read no further\n");
        }
        return;
    }
    readKeyboardLine(sim, prompt, buf);
}

}  // namespace kestrel
