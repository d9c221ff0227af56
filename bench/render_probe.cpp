// Measures, from outside, when a program's window first shows a known picture: starts the
// program, finds its top-level window through _NET_WM_PID, and grabs the window's pixels from
// the X server until they match a reference picture. The same probe serves every program
// compared, so whatever the probe itself costs is the same on both sides.
//
//   render_probe --capture OUT.ppm [--settle MS] [--timeout MS] -- PROGRAM [ARGS...]
//       waits until the window is painted and unchanged for MS (default 1500), saves it
//   render_probe --match REF.ppm [--timeout MS] -- PROGRAM [ARGS...]
//       prints "render_ms N": milliseconds from just before exec to the first matching grab
// The program runs in a process group of its own, which is killed when the probe is done.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Picture {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<unsigned char> rgb;
  bool operator==(const Picture&) const = default;
};

// The same picture, give or take antialiasing: the edge of a rounded shape can come out a few
// levels apart from one start to the next, while any change of text or colour moves far more.
bool looks_the_same(const Picture& a, const Picture& b) {
  constexpr int tolerance = 12;
  return a.width == b.width && a.height == b.height &&
         std::equal(a.rgb.begin(), a.rgb.end(), b.rgb.begin(), b.rgb.end(),
                    [](unsigned char x, unsigned char y) { return std::abs(x - y) <= tolerance; });
}

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "render_probe: %s\n", why.c_str());
  std::exit(1);
}

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }  // a window may vanish mid-query

std::optional<unsigned long> window_pid(Display* display, Window window) {
  static const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::optional<unsigned long> pid;
  if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                         &items, &after, &data) == Success &&
      data != nullptr && format == 32 && items == 1) {
    pid = *reinterpret_cast<unsigned long*>(data);
  }
  if (data != nullptr) XFree(data);
  return pid;
}

// The mapped top-level window of `pid`, if it has one yet.
std::optional<Window> find_window(Display* display, pid_t pid) {
  Window root_return = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  std::optional<Window> found;
  if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) {
    return found;
  }
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, children[i], &attributes) ||
        attributes.map_state != IsViewable) {
      continue;
    }
    if (window_pid(display, children[i]) == static_cast<unsigned long>(pid)) found = children[i];
  }
  if (children != nullptr) XFree(children);
  return found;
}

std::optional<Picture> grab(Display* display, Window window) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes)) return std::nullopt;
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return std::nullopt;
  Picture picture{static_cast<unsigned>(image->width), static_cast<unsigned>(image->height), {}};
  picture.rgb.reserve(std::size_t{picture.width} * picture.height * 3);
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      picture.rgb.push_back(static_cast<unsigned char>((pixel >> 16) & 0xff));
      picture.rgb.push_back(static_cast<unsigned char>((pixel >> 8) & 0xff));
      picture.rgb.push_back(static_cast<unsigned char>(pixel & 0xff));
    }
  }
  XDestroyImage(image);
  return picture;
}

// More than a handful of colours: text has been drawn, not just a background.
bool painted(const Picture& picture) {
  std::vector<unsigned> seen;
  for (std::size_t i = 0; i + 2 < picture.rgb.size() && seen.size() <= 16; i += 3) {
    const unsigned colour =
        unsigned{picture.rgb[i]} << 16 | unsigned{picture.rgb[i + 1]} << 8 | picture.rgb[i + 2];
    if (std::find(seen.begin(), seen.end(), colour) == seen.end()) seen.push_back(colour);
  }
  return seen.size() > 16;
}

void save(const Picture& picture, const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "P6\n" << picture.width << ' ' << picture.height << "\n255\n";
  out.write(reinterpret_cast<const char*>(picture.rgb.data()),
            static_cast<std::streamsize>(picture.rgb.size()));
  if (!out) die("cannot write " + path);
}

Picture load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  unsigned maximum = 0;
  Picture picture;
  in >> magic >> picture.width >> picture.height >> maximum;
  in.get();
  if (!in || magic != "P6" || maximum != 255) die("not a reference picture: " + path);
  picture.rgb.resize(std::size_t{picture.width} * picture.height * 3);
  in.read(reinterpret_cast<char*>(picture.rgb.data()),
          static_cast<std::streamsize>(picture.rgb.size()));
  if (!in) die("short reference picture: " + path);
  return picture;
}

pid_t start(char** argv) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = 0;
  const int failed = ::posix_spawn(&pid, argv[0], nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) die(std::string("cannot start ") + argv[0]);
  return pid;
}

void stop(pid_t pid) {
  ::kill(-pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

long parse_ms(const char* text) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 0) die(std::string("not a duration: ") + text);
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  std::string capture;
  std::string match;
  long settle_ms = 1500;
  long timeout_ms = 60000;
  int command = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      command = i + 1;
      break;
    }
    if (i + 1 >= argc) die("a switch lacks its value");
    if (arg == "--capture")
      capture = argv[++i];
    else if (arg == "--match")
      match = argv[++i];
    else if (arg == "--settle")
      settle_ms = parse_ms(argv[++i]);
    else if (arg == "--timeout")
      timeout_ms = parse_ms(argv[++i]);
    else
      die("unknown switch " + std::string(arg));
  }
  if (command < 0 || command >= argc || capture.empty() == match.empty()) {
    die("usage: render_probe (--capture OUT.ppm | --match REF.ppm) [--settle MS] "
        "[--timeout MS] -- PROGRAM [ARGS...]");
  }

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) die("no X display");
  XSetErrorHandler(ignore_x_errors);
  const std::optional<Picture> reference =
      match.empty() ? std::nullopt : std::optional<Picture>(load(match));

  const auto started = Clock::now();
  const pid_t pid = start(argv + command);
  const auto deadline = started + std::chrono::milliseconds(timeout_ms);
  std::optional<Window> window;
  std::optional<Picture> previous;  // the last grab
  int result = 1;
  while (Clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) die("the program ended before it rendered");
    if (!window) window = find_window(display, pid);
    if (window) {
      if (!capture.empty()) {
        // Settled: painted (more than a plain background), unchanged over `settle_ms`.
        std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
        auto picture = grab(display, *window);
        if (picture && painted(*picture) && picture == previous) {
          save(*picture, capture);
          std::printf("captured %ux%u\n", picture->width, picture->height);
          result = 0;
          break;
        }
        previous = std::move(picture);
        continue;
      }
      if (auto picture = grab(display, *window); picture && looks_the_same(*picture, *reference)) {
        const auto elapsed = std::chrono::duration<double, std::milli>(Clock::now() - started);
        std::printf("render_ms %.1f\n", elapsed.count());
        result = 0;
        break;
      } else if (picture) {
        previous = std::move(picture);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  stop(pid);
  XCloseDisplay(display);
  if (result != 0) {
    // What was on screen instead, to compare with the reference.
    if (!match.empty() && previous) save(*previous, match + ".last.ppm");
    std::fprintf(stderr, "render_probe: no matching picture in time\n");
  }
  return result;
}
