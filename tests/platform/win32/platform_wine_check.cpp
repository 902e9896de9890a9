// Checks the Windows backend end to end: run under wine (on Xvfb with Mesa)
// by scripts/wine-platform-check.sh. Prints every failed check and exits
// with 1 when there was one.
#include "platform/win32/win32_system.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_output.hpp"
#include "platform/font_canvas.hpp"
#include "platform/platform.hpp"
#include "platform/threads.hpp"

namespace kolvark {
namespace {

// Each group of checks reports through check(), and the counter it raises decides the summary line
// and the exit code. The normal path first covers file output, threads and the font canvas, which
// need no window, then takes one visible window through context, keyboard and fullscreen checks
// and releases it. A second, hidden window follows and reuses the OpenGL entry points loaded for
// the first, so the context check has to run before it. The alternative path expects window
// creation to be refused and looks for leftovers.
int failures = 0;

// Returns to the caller even on failure, so code that needs the checked value must test it again
// itself. The message is built before the call, also when the check passes.
void check(bool ok, const std::string& what) {
  if (!ok) {
    ++failures;
    std::printf("FAILED: %s\n", what.c_str());
  }
}

std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// Empties the queue up to the first EVENT_NONE, so whatever the caller posts next is seen alone.
std::vector<WindowEvent> drain() {
  std::vector<WindowEvent> words;
  for (WindowEvent w = poll_event(); w != EVENT_NONE; w = poll_event()) words.push_back(w);
  return words;
}

std::string words_text(const std::vector<WindowEvent>& words) {
  std::string text;
  for (WindowEvent w : words) text += hex(w) + " ";
  return text;
}

// In the key data of a Windows key message, bit 30 says the key was already down and bit 31 that
// it is being released. A real release has both set.
constexpr LPARAM REPEAT_BIT = LPARAM{1} << 30;
constexpr LPARAM RELEASE_BITS = (LPARAM{1} << 30) | (LPARAM{1} << 31);

void check_window_and_context(Window& window) {
  HWND hwnd = static_cast<HWND>(window.hwnd);
  wchar_t text[128] = {};
  GetClassNameW(hwnd, text, 128);
  check(std::wstring(text) == L"kolvark_window", "window class name");
  GetWindowTextW(hwnd, text, 128);
  check(std::wstring(text) == L"kolvark - two spinning cubes", "window title");
  check(IsWindowVisible(hwnd) != FALSE, "visible window is shown");
  ClientSize size = client_size(window);
  check(size.width == 1920 && size.height == 1080,
        "client size " + std::to_string(size.width) + "x" + std::to_string(size.height));

  load_gl_functions();
  check(GL_FUNCTIONS.published(), "entry points published");
  // Reads the function table as a plain array of pointers. This holds only while the table
  // consists of nothing but GL_FUNCTION_COUNT pointers, in the order of GL_FUNCTION_NAMES; another
  // kind of member would shift the slots against their names.
  auto slots = reinterpret_cast<void* const*>(&GL_FUNCTIONS.get());
  for (std::size_t i = 0; i < GL_FUNCTION_COUNT; ++i)
    check(slots[i] != nullptr, std::string("entry point ") + GL_FUNCTION_NAMES[i]);
  std::string version = gl_get_string(GL_FUNCTIONS->glGetString, GL_VERSION);
  std::string renderer = gl_get_string(GL_FUNCTIONS->glGetString, GL_RENDERER);
  std::printf("OpenGL  : %s\nRenderer: %s\n", version.c_str(), renderer.c_str());
  int major = 0, minor = 0;
  // Both numbers must be parsed. A version starting with "4.6" gives 4 and 6 and passes, "4.2"
  // fails, and "5.0" passes on the major number alone.
  check(std::sscanf(version.c_str(), "%d.%d", &major, &minor) == 2 && (major > 4 || (major == 4 && minor >= 3)),
        "GL_VERSION 4.3 or later: " + version);
  // A 1.1 function: wglGetProcAddress has none, opengl32.dll has it.
  using GetIntegerv = void(__stdcall*)(GLenum, GLint*);
  auto get_integer = reinterpret_cast<GetIntegerv>(gl_get_proc_address("glGetIntegerv"));
  check(get_integer != nullptr, "glGetIntegerv found through opengl32.dll");
  if (get_integer != nullptr) {
    // Starts at 0 so that a query which writes nothing fails the core profile check.
    GLint profile = 0;
    get_integer(GL_CONTEXT_PROFILE_MASK, &profile);
    check((profile & GL_CONTEXT_CORE_PROFILE_BIT) != 0, "core profile");
  }
  GL_FUNCTIONS->glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  GL_FUNCTIONS->glClear(0x00004000);
  window.swap_buffers();
  // OpenGL keeps an error until it is read, and nothing above reads it, so this also catches
  // errors of the earlier calls in this function.
  check(GL_FUNCTIONS->glGetError() == GL_NO_ERROR, "no OpenGL error");
}

// Posts raw key messages to the window and compares the event words that poll_event makes of them.
// In the expected words the top byte tells the key, bit 0 is set for a press and bit 8 for a
// repeat: F7 gives 0x1C000001, then 0x1C000101 while held, then 0x1C000000 on release. Alt+Enter
// has 0x00010000 set as well.
void check_key_messages(Window& window) {
  HWND hwnd = static_cast<HWND>(window.hwnd);
  // Discards words left over from creating and showing the window, which would otherwise be
  // counted in the first case.
  drain();
  struct Message {
    UINT message;
    WPARAM virtual_key;
    LPARAM key_data;
  };
  struct Case {
    const char* name;
    std::vector<Message> messages;
    std::vector<WindowEvent> words;
  };
  // An empty word list means the messages must produce nothing. The two Ctrl presses in a row both
  // expect 0x10000001, without bit 8, because a repeat is told from the message's bit 30 and not
  // from an earlier press.
  const Case cases[] = {
      {"F7 press, repeat, release",
       {{WM_KEYDOWN, VK_F7, 1}, {WM_KEYDOWN, VK_F7, REPEAT_BIT | 1}, {WM_KEYUP, VK_F7, RELEASE_BITS | 1}},
       {0x1C000001, 0x1C000101, 0x1C000000}},
      {"Alt+Enter as a system key",
       {{WM_SYSKEYDOWN, VK_RETURN, 1 | (1 << 29)}, {WM_SYSKEYUP, VK_RETURN, RELEASE_BITS | (1 << 29) | 1}},
       {0x01010001, 0x01010000}},
      {"Escape", {{WM_KEYDOWN, VK_ESCAPE, 1}}, {0x00000001}},
      {"every Ctrl form",
       {{WM_KEYDOWN, VK_CONTROL, 1}, {WM_KEYDOWN, VK_LCONTROL, 1}, {WM_KEYUP, VK_RCONTROL, RELEASE_BITS | 1}},
       {0x10000001, 0x10000001, 0x10000000}},
      {"the other mapped keys",
       {{WM_KEYDOWN, VK_BACK, 1}, {WM_KEYDOWN, VK_TAB, 1},    {WM_KEYDOWN, VK_SPACE, 1},
        {WM_KEYDOWN, 'W', 1},     {WM_KEYDOWN, 'A', 1},       {WM_KEYDOWN, 'S', 1},
        {WM_KEYDOWN, 'D', 1},     {WM_KEYDOWN, 'E', 1},       {WM_KEYDOWN, 'C', 1},
        {WM_KEYDOWN, 'R', 1},     {WM_KEYDOWN, 'F', 1},       {WM_KEYDOWN, 'T', 1},
        {WM_KEYDOWN, 'G', 1},     {WM_KEYDOWN, VK_INSERT, 1}, {WM_KEYDOWN, VK_HOME, 1},
        {WM_KEYDOWN, VK_END, 1},  {WM_KEYDOWN, VK_DELETE, 1}, {WM_KEYDOWN, VK_NEXT, 1},
        {WM_KEYDOWN, VK_LEFT, 1}, {WM_KEYDOWN, VK_RIGHT, 1},  {WM_KEYDOWN, VK_UP, 1},
        {WM_KEYDOWN, VK_DOWN, 1}, {WM_KEYDOWN, VK_F2, 1},     {WM_KEYDOWN, VK_F6, 1}},
       {0x03000001, 0x04000001, 0x05000001, 0x06000001, 0x07000001, 0x08000001, 0x09000001, 0x0A000001,
        0x0B000001, 0x0C000001, 0x0D000001, 0x0E000001, 0x0F000001, 0x11000001, 0x12000001, 0x13000001,
        0x14000001, 0x15000001, 0x16000001, 0x17000001, 0x18000001, 0x19000001, 0x1A000001, 0x1B000001}},
      {"unmapped keys, Alt+F4 and F10 are swallowed",
       {{WM_KEYDOWN, VK_F1, 1},
        {WM_KEYDOWN, VK_F3, 1},
        {WM_KEYDOWN, VK_F5, 1},
        {WM_KEYDOWN, VK_F8, 1},
        {WM_KEYDOWN, VK_F12, 1},
        {WM_KEYDOWN, 'Q', 1},
        {WM_KEYDOWN, '1', 1},
        {WM_KEYDOWN, VK_PRIOR, 1},
        {WM_KEYDOWN, VK_SHIFT, 1},
        {WM_SYSKEYDOWN, VK_MENU, 1 | (1 << 29)},
        {WM_SYSKEYDOWN, VK_F4, 1 | (1 << 29)},
        {WM_SYSKEYUP, VK_F4, RELEASE_BITS | (1 << 29) | 1},
        {WM_SYSKEYDOWN, VK_F10, 1},
        {WM_SYSKEYUP, VK_F10, RELEASE_BITS | 1}},
       {}},
      {"close request is the quit word and keeps the window", {{WM_CLOSE, 0, 0}}, {EVENT_QUIT}},
  };
  for (const Case& c : cases) {
    // Posted messages wait in the queue in order until drain() polls them, so the comparison below
    // covers the order and number of words as well as their values.
    for (const Message& m : c.messages) PostMessageW(hwnd, m.message, m.virtual_key, m.key_data);
    std::vector<WindowEvent> words = drain();
    check(words == c.words, std::string(c.name) + ": got " + words_text(words) + "want " + words_text(c.words));
  }
  // Windows' default handling of WM_CLOSE destroys the window, and its default handling of Alt+F4
  // leads there too, so the window survives only if neither message reaches it.
  check(IsWindow(hwnd) != FALSE, "window survives Alt+F4 and the close request");

  // The quit message is retrieved after the messages already waiting.
  PostMessageW(hwnd, WM_KEYDOWN, VK_F6, 1);
  PostQuitMessage(0);
  std::vector<WindowEvent> words = drain();
  check(words == std::vector<WindowEvent>{0x1B000001, EVENT_QUIT},
        "quit message queued behind waiting words: got " + words_text(words));
  // The quit word is delivered once; it must not come back on the next poll.
  check(poll_event() == EVENT_NONE, "empty queue gives EVENT_NONE");
}

void check_fullscreen(Window& window) {
  HWND hwnd = static_cast<HWND>(window.hwnd);
  RECT before = {};
  GetWindowRect(hwnd, &before);
  LONG style_before = GetWindowLongW(hwnd, GWL_STYLE);
  // Comes before any real switch, so a nonzero saved_style cannot stem from an earlier fullscreen
  // round.
  check(!window.set_fullscreen(false).has_value() && window.saved_style == 0,
        "switching to the current state saves nothing");

  PlatformStatus status = window.set_fullscreen(true);
  check(!status.has_value(), "fullscreen: " + status.value_or(""));
  check(window.fullscreen, "fullscreen flag set");
  MONITORINFO info = {};
  // GetMonitorInfoW fails unless the size is set first, and the rectangle would then stay all
  // zero.
  info.cbSize = sizeof info;
  GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info);
  ClientSize size = client_size(window);
  // Width and height are differences because a monitor need not start at 0: one spanning 1920 to
  // 3840 is 1920 wide. rcMonitor includes the taskbar's area, unlike rcWork.
  check(size.width == info.rcMonitor.right - info.rcMonitor.left &&
            size.height == info.rcMonitor.bottom - info.rcMonitor.top,
        "fullscreen client covers the monitor: " + std::to_string(size.width) + "x" + std::to_string(size.height));
  // The system adds WS_CLIPSIBLINGS to every top-level window itself.
  DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)) & ~DWORD{WS_CLIPSIBLINGS};
  // Compared for equality, so a caption or border bit left from the windowed style fails too.
  check(style == (WS_POPUP | WS_VISIBLE), "borderless style: " + hex(style));

  // The status is not looked at here; a failed switch shows in the style and rectangle comparisons
  // below.
  window.set_fullscreen(false);
  RECT after = {};
  GetWindowRect(hwnd, &after);
  check(GetWindowLongW(hwnd, GWL_STYLE) == style_before, "style restored");
  check(after.left == before.left && after.top == before.top && after.right == before.right &&
            after.bottom == before.bottom,
        "rectangle restored");
}

// A named thread with a reserved stack runs its body with its argument and
// can be joined.
void check_threads() {
  check(logical_processor_count() > 0, "processor count");
  check(usable_processor_count() > 0 && usable_processor_count() <= logical_processor_count(),
        "usable processor count");
  // Lives on this function's stack while the other thread writes to it, so it may be read, and the
  // function left, only after the join.
  struct Seen {
    bool ran = false;
    std::wstring name;
    ULONG_PTR stack = 0;
  } seen;
  // Captures nothing; all it needs arrives through the raw pointer, which must point to a Seen.
  const auto body = [](void* raw) {
    Seen& s = *static_cast<Seen*>(raw);
    s.ran = true;
    // The two functions are looked up at run time because older systems lack them. A missing one
    // leaves name empty or stack at 0, and the checks after the join allow for that.
    HMODULE kernel = GetModuleHandleW(L"kernelbase.dll");
    using Describe = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    using Limits = VOID(WINAPI*)(PULONG_PTR, PULONG_PTR);
    auto describe =
        reinterpret_cast<Describe>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetThreadDescription")));
    PWSTR name = nullptr;
    if (describe != nullptr && SUCCEEDED(describe(GetCurrentThread(), &name)) && name != nullptr) {
      s.name = name;
      // The system allocated the string and the caller has to free it; s.name already holds its
      // own copy.
      LocalFree(name);
    }
    auto limits =
        reinterpret_cast<Limits>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetCurrentThreadStackLimits")));
    if (limits != nullptr) {
      ULONG_PTR low = 0;
      ULONG_PTR high = 0;
      limits(&low, &high);
      s.stack = high - low;
    }
  };
  const std::optional<NativeThread> thread = start_native_thread("worker-7", std::size_t{2} << 20, body, &seen);
  check(thread.has_value(), "thread started");
  if (!thread) return;
  join_native_thread(*thread);
  check(seen.ran, "thread body ran with its argument");
  // Where the system can name threads, the name is there before the body runs.
  const bool names_threads = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription") != nullptr;
  // Where threads can be named, an empty description fails. Where they cannot, only a description
  // that was actually read is compared.
  if (names_threads || !seen.name.empty()) check(seen.name == L"worker-7", "thread description");
  if (seen.stack != 0)
    check(seen.stack >= (std::size_t{2} << 20), "2 MiB stack reserved: " + std::to_string(seen.stack));
  std::printf("thread: description %s, stack %lu bytes\n", seen.name.empty() ? "unavailable" : "set",
              static_cast<unsigned long>(seen.stack));
}

// The GDI font canvas: a named face, a measured character drawn as white ink
// near where it was placed.
void check_font_canvas() {
  // Large enough for the whole character box: placed at (40, 20) and at most 95 by 159 pixels by
  // the check below, it ends before column 135 and row 179.
  constexpr int width = 256, height = 192;
  FontCanvasResult opened = FontCanvas::open({"Lucida Console", 96, true}, width, height);
  if (auto* message = std::get_if<std::string>(&opened)) {
    check(false, "font canvas: " + *message);
    return;
  }
  // Refers to the canvas inside opened, so opened must outlive it.
  FontCanvas& canvas = std::get<FontCanvas>(opened);
  std::optional<std::string> face = canvas.face_name();
  check(face && !face->empty(), "font canvas names its face");
  std::printf("font face: %s\n", face ? face->c_str() : "<none>");
  std::optional<CharExtent> extent = canvas.measure(U'H');
  check(extent && extent->width > 20 && extent->width < 96 && extent->height >= 96 && extent->height < 160,
        "font canvas measures a 96-pixel character");
  canvas.draw(U'H', 40, 20);
  std::vector<std::uint8_t> coverage = canvas.coverage();
  int inked = 0, outside = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Coverage holds one byte per pixel, row after row. Values below 9 count as blank, so faint
      // traces are neither ink nor spill.
      if (coverage[static_cast<std::size_t>(y * width + x)] < 9) continue;
      ++inked;
      // The right and bottom edges are exclusive: with a width of 60, columns 40 to 99 are inside.
      // Without a measured extent only the left and top edges are tested.
      if (x < 40 || y < 20 || (extent && (x >= 40 + extent->width || y >= 20 + extent->height))) ++outside;
    }
  }
  check(inked > 200 && outside == 0, "font canvas draws the character inside its box");
}

// A UTF-8 file name reaches the file system as the same characters; a missing folder is reported.
void check_file_output() {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kolvark_file_output";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string name = "\xc3\xa4 $HOME %PATH% \xe2\x82\xac.ppm";
  const std::vector<std::uint8_t> bytes = {'P', '6', 0, 255};
  // The temporary folder's own name is plain ASCII.
  const std::string path = dir.string() + "\\" + name;
  const std::optional<FileError> error = write_whole_file(path, bytes);
  check(!error.has_value(), "file with a UTF-8 name written: " + (error ? describe_file_error(*error) : ""));
  // Building the path from a u8string makes the library read the bytes as UTF-8; a plain narrow
  // string would go through the process's code page and could name another file.
  const std::filesystem::path written = dir / std::u8string(name.begin(), name.end());
  std::error_code size_error;
  // On failure file_size returns the largest value and sets size_error, so a missing file fails
  // here without an exception.
  check(std::filesystem::file_size(written, size_error) == bytes.size() && !size_error,
        "file found under the same name");
  const std::optional<FileError> missing = write_whole_file(dir.string() + "\\missing\\x.ppm", bytes);
  // 2 is ENOENT, the errno value; the Win32 error code for a missing folder would be 3.
  check(missing.has_value() && missing->code == 2, "missing folder gives error 2");
  std::filesystem::remove_all(dir);
}

int run() {
  check_file_output();
  check_threads();
  check_font_canvas();
  WindowResult result = Window::create(true);
  if (auto* message = std::get_if<std::string>(&result)) {
    std::printf("FAILED: window creation: %s\n", message->c_str());
    return 1;
  }
  // This is a copy, and result still holds its own Window; only the copy is used and released from
  // here on.
  Window window = std::get<Window>(result);
  check_window_and_context(window);
  check_key_messages(window);
  check_fullscreen(window);
  window.release();
  // Also requires client_size to accept a released window and return a zero-initialised size.
  check(window.hwnd == nullptr && client_size(window) == ClientSize{}, "released");

  // A second window in the same process: the class is already registered.
  WindowResult hidden = Window::create(false);
  if (auto* message = std::get_if<std::string>(&hidden)) {
    check(false, "second (hidden) window: " + *message);
  } else {
    Window second = std::get<Window>(hidden);
    check(IsWindowVisible(static_cast<HWND>(second.hwnd)) == FALSE, "capture window stays hidden");
    std::string version = gl_get_string(GL_FUNCTIONS->glGetString, GL_VERSION);
    // Both an empty string and the text "<null>" count as having no version, and so no current
    // context.
    check(!version.empty() && version != "<null>", "hidden window has a current context");
    second.release();
  }
  std::printf("%s: %d failed check(s)\n", failures == 0 ? "PASSED" : "FAILED", failures);
  return failures == 0 ? 0 : 1;
}

// Run with the driver limited below OpenGL 4.3: creation must fail with the
// message and release what it made.
int run_refused_context() {
  const std::string prefix = "OpenGL 4.3 core context could not be created (is a 4.3 driver available?): ";
  // The second attempt shows that a refused creation leaves the process able to try again and get
  // the same kind of message.
  for (int attempt = 0; attempt < 2; ++attempt) {
    WindowResult result = Window::create(true);
    if (auto* window = std::get_if<Window>(&result)) {
      // Released even though the check fails, so that this window is not the one found by the
      // search at the end.
      window->release();
      check(false, "creation succeeded although the driver offers no 4.3");
      continue;
    }
    const std::string& message = std::get<std::string>(result);
    std::printf("message: %s\n", message.c_str());
    // rfind with position 0 tests only the start of the message, so the prefix must open it; the
    // system error may follow anywhere.
    check(message.rfind(prefix, 0) == 0 && message.find(" (os error ") != std::string::npos,
          "refused context message");
  }
  // Finds top-level windows of this class, hidden ones included, whatever their title and process,
  // so another running instance would fail this check too.
  check(FindWindowW(L"kolvark_window", nullptr) == nullptr, "no window left behind");
  std::printf("%s: %d failed check(s)\n", failures == 0 ? "PASSED" : "FAILED", failures);
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace kolvark

// Only the first argument is looked at; without the flag the full set of checks runs.
int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--refused-context") return kolvark::run_refused_context();
  return kolvark::run();
}
