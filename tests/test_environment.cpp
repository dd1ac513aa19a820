// Every test runs with its own state directory, so that the line editor's history never touches
// the home directory of whoever runs the tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kestrel::test {
namespace {

class StateDirectory : public ::testing::Environment {
public:
    void SetUp() override {
        path = std::filesystem::temp_directory_path() / ("kestrel-state-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        setenv("XDG_STATE_HOME", path.c_str(), 1);
        setenv("HOME", path.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }

private:
    std::filesystem::path path;
};

const ::testing::Environment* const stateDirectory = ::testing::AddGlobalTestEnvironment(new StateDirectory);

}  // namespace
}  // namespace kestrel::test
