// Leaks one allocation made by our own code: with the project's LeakSanitizer suppressions in
// force, the leak check must still report it (see app/tests/CMakeLists.txt).
namespace {

int* volatile g_leaked = nullptr;

[[gnu::noinline]] void Leak() {
    g_leaked = new int[4]{1, 2, 3, 4};
    g_leaked = nullptr;
}

}  // namespace

int main() {
    Leak();
    return 0;
}
