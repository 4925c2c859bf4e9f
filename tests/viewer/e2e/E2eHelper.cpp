// Helper for the viewer's end-to-end test:
//   strandora_e2e_helper close WINDOW_ID   asks the window to close, as a window manager's close
//                                          button does (a WM_DELETE_WINDOW client message)
//   strandora_e2e_helper census FILE.ppm   counts the pixels of a binary PPM screenshot by colour
//                                          class and prints them as shell assignments
#include <X11/Xlib.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool xErrorSeen = false;

int recordXError(Display* /*display*/, XErrorEvent* /*event*/)
{
    xErrorSeen = true;
    return 0;
}

int closeWindow(const char* idText)
{
    errno = 0;
    char* end = nullptr;
    const unsigned long id = std::strtoul(idText, &end, 0);
    if (errno != 0 || end == idText || *end != '\0' || id == 0) {
        std::fprintf(stderr, "not a window id: %s\n", idText);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(recordXError);
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = id;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, id, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    if (xErrorSeen) {
        std::fprintf(stderr, "the X server refused the message for window %s\n", idText);
        return 1;
    }
    return 0;
}

// Skips blanks and comments in a PPM header, then reads one number.
bool readHeaderNumber(std::FILE* f, int& value)
{
    int c = std::fgetc(f);
    while (c == '#' || std::isspace(c)) {
        if (c == '#') {
            while (c != '\n' && c != EOF) {
                c = std::fgetc(f);
            }
        }
        c = std::fgetc(f);
    }
    if (!std::isdigit(c)) {
        return false;
    }
    value = 0;
    while (std::isdigit(c)) {
        value = value * 10 + (c - '0');
        if (value > 100000) {
            return false;
        }
        c = std::fgetc(f);
    }
    return std::isspace(c) != 0; // exactly one blank ends the header's last number
}

// The colours the viewer draws, lit or not; a class keeps a colour's hue, so it holds for shaded
// and antialiased pixels too.
int census(const char* path)
{
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        std::fprintf(stderr, "cannot open %s\n", path);
        return 1;
    }
    int width = 0, height = 0, maxValue = 0;
    const bool headerOk = std::fgetc(f) == 'P' && std::fgetc(f) == '6' && readHeaderNumber(f, width) &&
                          readHeaderNumber(f, height) && readHeaderNumber(f, maxValue) && maxValue == 255;
    if (!headerOk || width <= 0 || height <= 0) {
        std::fprintf(stderr, "%s is not an 8-bit binary PPM image\n", path);
        std::fclose(f);
        return 1;
    }
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
    const bool complete = std::fread(pixels.data(), 1, pixels.size(), f) == pixels.size();
    std::fclose(f);
    if (!complete) {
        std::fprintf(stderr, "%s is cut short\n", path);
        return 1;
    }

    // Unlit edges and points keep their exact colour; lit surfaces are shaded.
    auto near = [](const unsigned char* p, int r, int g, int b) {
        return std::abs(p[0] - r) <= 3 && std::abs(p[1] - g) <= 3 && std::abs(p[2] - b) <= 3;
    };
    long yellow = 0, blue = 0, green = 0, pink = 0, grid = 0, flat = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 3) {
        const double r = pixels[i] / 255.0, g = pixels[i + 1] / 255.0, b = pixels[i + 2] / 255.0;
        if (r > 0.25 && g > 0.25 && std::fabs(r - g) < 0.12 && b < 0.7 * std::fmin(r, g)) {
            ++yellow; // edges (0.9, 0.9, 0.4), ghost lines (0.5, 0.5, 0.3)
        } else if (b > 0.3 && b > 1.3 * g && g > 1.3 * r) {
            ++blue; // rod points (0.1, 0.5, 0.99)
        } else if (g > 0.3 && g > r + 0.15 && g > b + 0.15) {
            ++green; // frame stripes (0.2, 0.8, 0.2)
        } else if (r > 0.3 && r > g + 0.05 && std::fabs(g - b) < 0.04) {
            ++pink; // ghost points (0.6, 0.5, 0.5)
        } else if (std::fabs(r - g) < 0.02 && std::fabs(g - b) < 0.02 && r > 0.06 && r < 0.2) {
            ++grid; // ground grid (0.12, 0.12, 0.12)
        }
        if (near(&pixels[i], 230, 230, 102) || near(&pixels[i], 26, 128, 252)) {
            ++flat;
        }
    }
    std::printf("yellow=%ld blue=%ld green=%ld pink=%ld grid=%ld flat=%ld\n", yellow, blue, green, pink, grid, flat);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "close") == 0) {
        return closeWindow(argv[2]);
    }
    if (argc == 3 && std::strcmp(argv[1], "census") == 0) {
        return census(argv[2]);
    }
    std::fprintf(stderr, "usage: %s close WINDOW_ID | census FILE.ppm\n", argv[0]);
    return 2;
}
