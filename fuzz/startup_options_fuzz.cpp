// libFuzzer target: arbitrary argument words, one a line, through Kestrel's start-up, command loop
// and shutdown on a new Simulator each, with a budget of cycles and runs for each input (a script
// given with -name may run the processor). Lines from "<<name" up to ">>" become files in the
// working directory, for the program, the scripts and the UART input to name.
#include <vector>

#include "fuzz_session.h"
#include "shell/startup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kestrel::fuzz::InWorkDirectory here(true);
    std::vector<std::string> words = kestrel::fuzz::takeFiles(kestrel::fuzz::splitLines(data, size));

    std::vector<std::string> kept{"kestrel"};
    for (std::string& word : words) {
        word = word.c_str();  // no argument word holds a NUL byte
        // A word that is an option may start with "/"; a value after "--" names a file here.
        bool value = kept.back().compare(0, 2, "--") == 0;
        std::string rest = kestrel::fuzz::withoutSlashes(word);
        if (!value && !word.empty() && word[0] == '/') rest[0] = '/';
        kept.push_back(rest);
    }
    std::vector<char*> argv;
    for (std::string& word : kept) argv.push_back(word.data());
    argv.push_back(nullptr);

    kestrel::fuzz::FuzzPlatform platform;
    kestrel::Simulator sim(platform);
    kestrel::fuzz::boundRuns(sim);
    kestrel::fuzz::allowRuns(40000, 16);
    kestrel::runKestrel(sim, static_cast<int>(argv.size() - 1), argv.data());
    return 0;
}
