// Helper for the viewer's end-to-end test:
//   strandora_e2e_helper close WINDOW_ID   asks the window to close, as a window manager's close
//                                          button does (a WM_DELETE_WINDOW client message)
//   strandora_e2e_helper census FILE [X0 Y0 X1 Y1]
//                                          counts the pixels of a screenshot (binary PPM or PNG), or
//                                          of the part of it from X0, Y0 up to X1, Y1 (not included),
//                                          by colour class and prints them as shell assignments, with
//                                          the bounding box of the rod's colours
//   strandora_e2e_helper spot FILE         prints "X Y", the centre of a rod point drawn as an unlit
//                                          point (draw modes 2 and 3) with no other point close by,
//                                          or fails when there is none
//   strandora_e2e_helper blue FILE X Y     prints how many of the 7 by 7 pixels around X, Y have
//                                          that unlit point colour
#include <X11/Xlib.h>

#include <algorithm>

#include <stb_image.h>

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

struct Image {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels; // RGB, top row first
};

bool loadPpm(std::FILE* f, const char* path, Image& image)
{
    int maxValue = 0;
    const bool headerOk = std::fgetc(f) == 'P' && std::fgetc(f) == '6' && readHeaderNumber(f, image.width) &&
                          readHeaderNumber(f, image.height) && readHeaderNumber(f, maxValue) && maxValue == 255;
    if (!headerOk || image.width <= 0 || image.height <= 0) {
        std::fprintf(stderr, "%s is not an 8-bit binary PPM image\n", path);
        return false;
    }
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    if (std::fread(image.pixels.data(), 1, image.pixels.size(), f) != image.pixels.size()) {
        std::fprintf(stderr, "%s is cut short\n", path);
        return false;
    }
    return true;
}

// A binary PPM, or a PNG decoded whole (a damaged one fails).
bool loadImage(const char* path, Image& image)
{
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        std::fprintf(stderr, "cannot open %s\n", path);
        return false;
    }
    unsigned char signature[8] = {};
    const bool png = std::fread(signature, 1, 8, f) == 8 && std::memcmp(signature, "\x89PNG\r\n\x1a\n", 8) == 0;
    std::rewind(f);
    if (!png) {
        const bool ok = loadPpm(f, path, image);
        std::fclose(f);
        return ok;
    }
    std::fclose(f);
    int channels = 0;
    unsigned char* data = stbi_load(path, &image.width, &image.height, &channels, 3);
    if (data == nullptr) {
        std::fprintf(stderr, "%s is not a readable PNG: %s\n", path, stbi_failure_reason());
        return false;
    }
    image.pixels.assign(data, data + static_cast<std::size_t>(image.width) * image.height * 3);
    stbi_image_free(data);
    return true;
}

bool near(const unsigned char* p, int r, int g, int b)
{
    return std::abs(p[0] - r) <= 3 && std::abs(p[1] - g) <= 3 && std::abs(p[2] - b) <= 3;
}

// Rod points in the unlit modes keep their exact colour (0.1, 0.5, 0.99).
bool unlitPoint(const unsigned char* p) { return near(p, 26, 128, 252); }

const unsigned char* pixelAt(const Image& image, int x, int y)
{
    return &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3];
}

int unlitPointsAround(const Image& image, int x, int y, int half)
{
    int count = 0;
    for (int j = y - half; j <= y + half; ++j) {
        for (int i = x - half; i <= x + half; ++i) {
            if (i >= 0 && j >= 0 && i < image.width && j < image.height && unlitPoint(pixelAt(image, i, j))) {
                ++count;
            }
        }
    }
    return count;
}

// The colours the viewer draws, lit or not; a class keeps a colour's hue, so it holds for shaded
// and antialiased pixels too. The panel adds its title bar and its text.
int census(const char* path, const char* const* region)
{
    Image image;
    if (!loadImage(path, image)) {
        return 1;
    }
    int x0 = 0, y0 = 0, x1 = image.width, y1 = image.height;
    if (region != nullptr) {
        x0 = std::max(0, std::atoi(region[0]));
        y0 = std::max(0, std::atoi(region[1]));
        x1 = std::min(image.width, std::atoi(region[2]));
        y1 = std::min(image.height, std::atoi(region[3]));
    }

    // Unlit edges and points keep their exact colour; lit surfaces are shaded.
    long yellow = 0, blue = 0, green = 0, pink = 0, grid = 0, flat = 0, panel = 0, text = 0;
    int left = image.width, top = image.height, right = -1, bottom = -1; // of the rod's colours
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const unsigned char* p = pixelAt(image, x, y);
            const double r = p[0] / 255.0, g = p[1] / 255.0, b = p[2] / 255.0;
            bool rod = true;
            if (r > 0.25 && g > 0.25 && std::fabs(r - g) < 0.12 && b < 0.7 * std::fmin(r, g)) {
                ++yellow; // edges (0.9, 0.9, 0.4), ghost lines (0.5, 0.5, 0.3)
            } else if (b > 0.3 && b > 1.3 * g && g > 1.3 * r) {
                ++blue; // rod points (0.1, 0.5, 0.99)
            } else if (g > 0.3 && g > r + 0.15 && g > b + 0.15) {
                ++green; // frame stripes (0.2, 0.8, 0.2)
            } else {
                rod = false;
                if (r > 0.3 && r > g + 0.05 && std::fabs(g - b) < 0.04) {
                    ++pink; // ghost points (0.6, 0.5, 0.5)
                } else if (std::fabs(r - g) < 0.02 && std::fabs(g - b) < 0.02 && r > 0.06 && r < 0.2) {
                    ++grid; // ground grid (0.12, 0.12, 0.12)
                }
            }
            if (rod) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
            if (near(p, 230, 230, 102) || near(p, 26, 128, 252)) {
                ++flat;
            }
            if (near(p, 41, 74, 122)) {
                ++panel; // the panel's title bar
            }
            if (p[0] > 230 && p[1] > 230 && p[2] > 230) {
                ++text; // the panel's text (and the light stripes of draw mode 1)
            }
        }
    }
    if (right < 0) {
        left = top = right = bottom = -1;
    }
    std::printf("yellow=%ld blue=%ld green=%ld pink=%ld grid=%ld flat=%ld panel=%ld text=%ld width=%d height=%d "
                "rodleft=%d rodtop=%d rodright=%d rodbottom=%d\n",
                yellow, blue, green, pink, grid, flat, panel, text, image.width, image.height, left, top, right,
                bottom);
    return 0;
}

// The first pixel, row by row from the top, whose 5 by 5 neighbourhood is all unlit point colour,
// the middle of a drawn point of 7 pixels, with no other point near it: a pick there can only take
// that one.
int spot(const char* path)
{
    Image image;
    if (!loadImage(path, image)) {
        return 1;
    }
    for (int y = 2; y + 2 < image.height; ++y) {
        for (int x = 2; x + 2 < image.width; ++x) {
            // 23 of the 25: an edge's line drawn across a point tints a pixel or two of it.
            if (unlitPointsAround(image, x, y, 2) >= 23 && unlitPointsAround(image, x, y, 8) <= 64) {
                std::printf("%d %d\n", x, y);
                return 0;
            }
        }
    }
    std::fprintf(stderr, "no rod point drawn as a point in %s\n", path);
    return 1;
}

int blueAround(const char* path, const char* xText, const char* yText)
{
    Image image;
    if (!loadImage(path, image)) {
        return 1;
    }
    std::printf("%d\n", unlitPointsAround(image, std::atoi(xText), std::atoi(yText), 3));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "close") == 0) {
        return closeWindow(argv[2]);
    }
    if ((argc == 3 || argc == 7) && std::strcmp(argv[1], "census") == 0) {
        return census(argv[2], argc == 7 ? argv + 3 : nullptr);
    }
    if (argc == 3 && std::strcmp(argv[1], "spot") == 0) {
        return spot(argv[2]);
    }
    if (argc == 5 && std::strcmp(argv[1], "blue") == 0) {
        return blueAround(argv[2], argv[3], argv[4]);
    }
    std::fprintf(stderr, "usage: %s close WINDOW_ID | census FILE [X0 Y0 X1 Y1] | spot FILE | blue FILE X Y\n",
                 argv[0]);
    return 2;
}
