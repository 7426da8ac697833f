#include "display.h"

// Linux: the modes come from the X server's RandR extension. libX11 and
// libXrandr are opened at run time so that the core, and everything linked
// with it (the command-line tool, the tests), runs on machines without X; the
// X headers are used only for the declarations.

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace {

struct XApi {
    decltype(&::XOpenDisplay) openDisplay = nullptr;
    decltype(&::XCloseDisplay) closeDisplay = nullptr;
    decltype(&::XDefaultScreen) defaultScreen = nullptr;
    decltype(&::XRootWindow) rootWindow = nullptr;
    decltype(&::XDisplayWidth) displayWidth = nullptr;
    decltype(&::XDisplayHeight) displayHeight = nullptr;
    decltype(&::XDefaultDepth) defaultDepth = nullptr;
    decltype(&::XListPixmapFormats) listPixmapFormats = nullptr;
    decltype(&::XFree) free = nullptr;
    decltype(&::XSetErrorHandler) setErrorHandler = nullptr;
    decltype(&::XQueryExtension) queryExtension = nullptr;
};

// RandR 1.2 calls; absent when libXrandr is missing.
struct XrrApi {
    decltype(&::XRRQueryExtension) queryExtension = nullptr;
    decltype(&::XRRQueryVersion) queryVersion = nullptr;
    decltype(&::XRRGetScreenResources) getScreenResources = nullptr;
    decltype(&::XRRFreeScreenResources) freeScreenResources = nullptr;
    decltype(&::XRRGetOutputInfo) getOutputInfo = nullptr;
    decltype(&::XRRFreeOutputInfo) freeOutputInfo = nullptr;
    // RandR 1.3; may be missing from an old library.
    decltype(&::XRRGetScreenResourcesCurrent) getScreenResourcesCurrent = nullptr;
    decltype(&::XRRGetOutputPrimary) getOutputPrimary = nullptr;
};

template <typename Fn> bool Bind(void* library, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(::dlsym(library, name));
    return fn != nullptr;
}

// The libraries stay loaded for the life of the process: unloading libX11
// while it has registered handlers is not safe.
const XApi* LoadX() {
    static const std::optional<XApi> api = []() -> std::optional<XApi> {
        void* lib = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (!lib)
            return std::nullopt;
        XApi x;
        bool ok = Bind(lib, "XOpenDisplay", x.openDisplay) &&
                  Bind(lib, "XCloseDisplay", x.closeDisplay) &&
                  Bind(lib, "XDefaultScreen", x.defaultScreen) &&
                  Bind(lib, "XRootWindow", x.rootWindow) &&
                  Bind(lib, "XDisplayWidth", x.displayWidth) &&
                  Bind(lib, "XDisplayHeight", x.displayHeight) &&
                  Bind(lib, "XDefaultDepth", x.defaultDepth) &&
                  Bind(lib, "XListPixmapFormats", x.listPixmapFormats) &&
                  Bind(lib, "XFree", x.free) && Bind(lib, "XSetErrorHandler", x.setErrorHandler) &&
                  Bind(lib, "XQueryExtension", x.queryExtension);
        if (!ok)
            return std::nullopt;
        return x;
    }();
    return api ? &*api : nullptr;
}

const XrrApi* LoadXrr() {
    static const std::optional<XrrApi> api = []() -> std::optional<XrrApi> {
        void* lib = ::dlopen("libXrandr.so.2", RTLD_LAZY | RTLD_LOCAL);
        if (!lib)
            return std::nullopt;
        XrrApi r;
        bool ok = Bind(lib, "XRRQueryExtension", r.queryExtension) &&
                  Bind(lib, "XRRQueryVersion", r.queryVersion) &&
                  Bind(lib, "XRRGetScreenResources", r.getScreenResources) &&
                  Bind(lib, "XRRFreeScreenResources", r.freeScreenResources) &&
                  Bind(lib, "XRRGetOutputInfo", r.getOutputInfo) &&
                  Bind(lib, "XRRFreeOutputInfo", r.freeOutputInfo);
        if (!ok)
            return std::nullopt;
        Bind(lib, "XRRGetScreenResourcesCurrent", r.getScreenResourcesCurrent);
        Bind(lib, "XRRGetOutputPrimary", r.getOutputPrimary);
        return r;
    }();
    return api ? &*api : nullptr;
}

// Xlib's default error handler ends the process; a failed request here only
// means fewer modes.
int IgnoreXError(Display*, XErrorEvent*) {
    return 0;
}

class XConnection {
public:
    XConnection(const XApi& x, Display* display) : m_x(x), m_display(display) {
        m_oldHandler = m_x.setErrorHandler(IgnoreXError);
    }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;
    ~XConnection() {
        m_x.closeDisplay(m_display);
        m_x.setErrorHandler(m_oldHandler);
    }
    Display* get() const { return m_display; }

private:
    const XApi& m_x;
    Display* m_display;
    XErrorHandler m_oldHandler = nullptr;
};

// Bits per pixel of the screen's depth as the server stores it: depth 24 is
// kept in 32-bit pixels.
std::uint32_t BitsPerPixel(const XApi& x, Display* display, int screen) {
    int depth = x.defaultDepth(display, screen);
    std::uint32_t bits = depth == 24 ? 32 : static_cast<std::uint32_t>(depth);
    int count = 0;
    if (XPixmapFormatValues* formats = x.listPixmapFormats(display, &count)) {
        for (int i = 0; i < count; ++i)
            if (formats[i].depth == depth)
                bits = static_cast<std::uint32_t>(formats[i].bits_per_pixel);
        x.free(formats);
    }
    return bits;
}

struct ResourcesDeleter {
    const XrrApi* r;
    void operator()(XRRScreenResources* p) const { r->freeScreenResources(p); }
};
struct OutputDeleter {
    const XrrApi* r;
    void operator()(XRROutputInfo* p) const { r->freeOutputInfo(p); }
};
using Resources = std::unique_ptr<XRRScreenResources, ResourcesDeleter>;
using OutputInfo = std::unique_ptr<XRROutputInfo, OutputDeleter>;

// The primary output: the one the server names, else the first connected
// output that shows a picture, else the first connected one.
OutputInfo PrimaryOutput(const XrrApi& r, Display* display, Window root, XRRScreenResources* res) {
    if (r.getOutputPrimary) {
        RROutput primary = r.getOutputPrimary(display, root);
        if (primary != None) {
            OutputInfo info(r.getOutputInfo(display, res, primary), OutputDeleter{&r});
            if (info && info->connection == RR_Connected)
                return info;
        }
    }
    OutputInfo firstConnected(nullptr, OutputDeleter{&r});
    for (int i = 0; i < res->noutput; ++i) {
        OutputInfo info(r.getOutputInfo(display, res, res->outputs[i]), OutputDeleter{&r});
        if (!info || info->connection != RR_Connected)
            continue;
        if (info->crtc != None)
            return info;
        if (!firstConnected)
            firstConnected = std::move(info);
    }
    return firstConnected;
}

std::vector<TDisplayMode> RandRModes(const XApi& x, Display* display, Window root,
                                     std::uint32_t bits) {
    // Asked through Xlib first: libXrandr keeps (and never frees) a record for
    // a display that lacks the extension.
    int opcode = 0, firstEvent = 0, firstError = 0;
    if (!x.queryExtension(display, "RANDR", &opcode, &firstEvent, &firstError))
        return {};
    const XrrApi* r = LoadXrr();
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!r || !r->queryExtension(display, &eventBase, &errorBase) ||
        !r->queryVersion(display, &major, &minor) || (major == 1 && minor < 2) || major < 1)
        return {};

    // The current resources come from the server's cache; asking for fresh
    // ones makes it probe the monitors, which can take seconds.
    bool current = r->getScreenResourcesCurrent && (major > 1 || minor >= 3);
    Resources res(current ? r->getScreenResourcesCurrent(display, root)
                          : r->getScreenResources(display, root),
                  ResourcesDeleter{r});
    if (!res)
        return {};
    OutputInfo output = PrimaryOutput(*r, display, root, res.get());
    if (!output)
        return {};

    std::vector<TDisplayMode> modes;
    for (int i = 0; i < output->nmode; ++i) {
        for (int k = 0; k < res->nmode; ++k) {
            const XRRModeInfo& m = res->modes[k];
            if (m.id != output->modes[i])
                continue;
            TDisplayMode mode;
            mode.BitsPerPel = bits;
            mode.PelsWidth = m.width;
            mode.PelsHeight = m.height;
            mode.DisplayFrequency =
                ModeRefreshRate(m.dotClock, m.hTotal, m.vTotal, (m.modeFlags & RR_DoubleScan) != 0,
                                (m.modeFlags & RR_Interlace) != 0);
            modes.push_back(mode);
            break;
        }
    }
    return modes;
}

} // namespace

std::vector<TDisplayMode> SystemDisplayModes() {
    // Without DISPLAY Xlib would give up anyway; not loading it at all keeps
    // headless runs quiet and quick.
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return {};
    const XApi* x = LoadX();
    if (!x)
        return {};
    Display* display = x->openDisplay(nullptr);
    if (!display)
        return {};
    XConnection connection(*x, display);

    int screen = x->defaultScreen(display);
    Window root = x->rootWindow(display, screen);
    std::uint32_t bits = BitsPerPixel(*x, display, screen);

    std::vector<TDisplayMode> modes = RandRModes(*x, display, root, bits);
    if (modes.empty()) {
        TDisplayMode mode;
        mode.BitsPerPel = bits;
        mode.PelsWidth = static_cast<std::uint32_t>(x->displayWidth(display, screen));
        mode.PelsHeight = static_cast<std::uint32_t>(x->displayHeight(display, screen));
        mode.DisplayFrequency = 60;
        modes.push_back(mode);
    }
    return modes;
}
