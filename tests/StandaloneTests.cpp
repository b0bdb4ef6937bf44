// The built standalone application, started as a user starts it: its window
// must come up showing the instrument's editor, and closing the window must
// end the program cleanly, with the state stored for the next run.

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

// Xlib comes last: its macros (None, Bool, Status...) would clash with names
// in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

#if defined(__SANITIZE_ADDRESS__)
 #define QUALEN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define QUALEN_ADDRESS_SANITIZER 1
 #endif
#endif

using namespace testing_helpers;

namespace
{
using Clock = std::chrono::steady_clock;

// A connection of our own to the display the application runs on.
class XConnection
{
public:
    XConnection()
        : display (XOpenDisplay (nullptr))
    {
        // A missing window or a refused request shows up in the results;
        // it must not end the test process.
        XSetErrorHandler ([] (::Display*, XErrorEvent*) { return 0; });

        if (display != nullptr)
        {
            // A bare virtual display has no window manager, and so none of
            // the window-manager protocol atoms that the application looks up
            // (but does not create) when it starts. Create them first, as a
            // window manager would, so that closing its window reaches it.
            wmProtocols = XInternAtom (display, "WM_PROTOCOLS", 0);
            wmDeleteWindow = XInternAtom (display, "WM_DELETE_WINDOW", 0);
            XInternAtom (display, "WM_TAKE_FOCUS", 0);
            XInternAtom (display, "_NET_WM_PING", 0);
            XInternAtom (display, "WM_STATE", 0);
            XInternAtom (display, "WM_CHANGE_STATE", 0);
            netWmPid = XInternAtom (display, "_NET_WM_PID", 0);
            XSync (display, 0);
        }
    }

    ~XConnection()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool isOpen() const { return display != nullptr; }

    // The mapped top-level window that the given process owns.
    std::optional<Window> findWindowOf (pid_t pid) const
    {
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;

        if (XQueryTree (display, DefaultRootWindow (display), &rootReturn, &parent, &children, &count) == 0)
            return std::nullopt;

        std::optional<Window> found;

        for (unsigned int i = 0; i < count && ! found.has_value(); ++i)
        {
            XWindowAttributes attributes {};
            if (XGetWindowAttributes (display, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
                continue;

            if (ownerOf (children[i]) == pid)
                found = children[i];
        }

        if (children != nullptr)
            XFree (children);

        return found;
    }

    juce::String nameOf (Window window) const
    {
        XTextProperty name {};
        juce::String result;

        if (XGetWMName (display, window, &name) != 0 && name.value != nullptr)
        {
            result = juce::String::fromUTF8 (reinterpret_cast<const char*> (name.value), (int) name.nitems);
            XFree (name.value);
        }

        return result;
    }

    juce::Rectangle<int> boundsOf (Window window) const
    {
        XWindowAttributes attributes {};
        XGetWindowAttributes (display, window, &attributes);
        return { attributes.x, attributes.y, attributes.width, attributes.height };
    }

    // What the window shows, as an image.
    juce::Image capture (Window window) const
    {
        const auto bounds = boundsOf (window);
        juce::Image image (juce::Image::RGB, juce::jmax (1, bounds.getWidth()), juce::jmax (1, bounds.getHeight()), true);

        auto* xImage = XGetImage (display, window, 0, 0, (unsigned int) bounds.getWidth(), (unsigned int) bounds.getHeight(), AllPlanes, ZPixmap);

        if (xImage == nullptr)
            return {};

        for (int y = 0; y < bounds.getHeight(); ++y)
            for (int x = 0; x < bounds.getWidth(); ++x)
            {
                const auto pixel = XGetPixel (xImage, x, y);
                image.setPixelAt (x, y, juce::Colour ((juce::uint8) ((pixel >> 16) & 0xff), (juce::uint8) ((pixel >> 8) & 0xff), (juce::uint8) (pixel & 0xff)));
            }

        XDestroyImage (xImage);
        return image;
    }

    // A client message that no program acts on. The framework's event loop
    // waits on the display connection's socket, but an event can already
    // have been read off the socket into the connection's queue by one of
    // the program's own requests; it is then handled only when the next
    // event arrives. On a desktop the next mouse move brings one; on a bare
    // virtual display nothing would, so the test sends this.
    void wake (Window window) const
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom (display, "QUALEN_TEST_WAKE", 0);
        event.xclient.format = 32;
        XSendEvent (display, window, 0, NoEventMask, &event);
        XFlush (display);
    }

    // What a window manager sends when the user clicks the window's close box.
    void askToClose (Window window) const
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = wmProtocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) wmDeleteWindow;
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent (display, window, 0, NoEventMask, &event);
        XFlush (display);
    }

private:
    pid_t ownerOf (Window window) const
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, remaining = 0;
        unsigned char* data = nullptr;
        pid_t pid = -1;

        if (XGetWindowProperty (display, window, netWmPid, 0, 1, 0, XA_CARDINAL, &type, &format, &items, &remaining, &data) == Success
            && data != nullptr)
        {
            if (items == 1 && format == 32)
                pid = (pid_t) *reinterpret_cast<const unsigned long*> (data);
            XFree (data);
        }

        return pid;
    }

    ::Display* display = nullptr;
    Atom wmProtocols = 0, wmDeleteWindow = 0, netWmPid = 0;
};

// The application, started with a home folder of its own so that its
// settings file starts empty (or as the test prepares it) and nothing of the
// user's is read or written.
class Application
{
public:
    explicit Application (const juce::File& home)
    {
        std::vector<std::string> environment;
        for (auto** entry = environ; *entry != nullptr; ++entry)
            if (std::strncmp (*entry, "HOME=", 5) != 0 && std::strncmp (*entry, "XDG_CONFIG_HOME=", 16) != 0)
                environment.emplace_back (*entry);
        environment.push_back ("HOME=" + home.getFullPathName().toStdString());

       #if QUALEN_ADDRESS_SANITIZER
        // The framework unloads libX11 when the program quits, and what
        // libX11 keeps in its own globals for the whole run (its locale
        // data) would then be reported as leaked. Preloading the library
        // keeps it mapped to the end, as in any ordinary run.
        for (auto& e : environment)
            if (e.rfind ("ASAN_OPTIONS=", 0) == 0)
                e += ":verify_asan_link_order=0";
        if (std::getenv ("ASAN_OPTIONS") == nullptr)
            environment.push_back ("ASAN_OPTIONS=verify_asan_link_order=0");
        environment.push_back ("LD_PRELOAD=libX11.so.6");
       #endif

        std::vector<char*> envp;
        for (auto& e : environment)
            envp.push_back (e.data());
        envp.push_back (nullptr);

        std::string path (QUALEN_STANDALONE_PATH);
        char* argv[] = { path.data(), nullptr };

        if (posix_spawn (&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
            pid = -1;
    }

    ~Application()
    {
        if (isRunning())
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
    }

    bool started() const { return pid > 0; }
    pid_t id() const { return pid; }

    bool isRunning()
    {
        if (pid <= 0 || status.has_value())
            return false;

        int s = 0;
        if (waitpid (pid, &s, WNOHANG) == pid)
        {
            status = s;
            return false;
        }
        return true;
    }

    // The exit status, once the program has ended by itself within the time.
    std::optional<int> waitForExit (std::chrono::seconds limit)
    {
        const auto deadline = Clock::now() + limit;
        while (isRunning() && Clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));

        if (isRunning() || ! WIFEXITED (*status))
            return std::nullopt;

        return WEXITSTATUS (*status);
    }

private:
    pid_t pid = -1;
    std::optional<int> status;
};

template <typename Condition>
bool waitFor (Condition&& condition, std::chrono::seconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    return condition();
}

// The instrument's editor as this build paints it, outside any window, for a
// processor in the given state (a new one's when empty).
juce::Image paintEditor (const juce::MemoryBlock& state)
{
    auto processor = makeProcessor();
    if (! state.isEmpty())
        processor->setStateInformation (state.getData(), (int) state.getSize());
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    editor.reset();
    return image;
}

bool sameColour (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) <= 8 && std::abs (a.getGreen() - b.getGreen()) <= 8
           && std::abs (a.getBlue() - b.getBlue()) <= 8;
}

// Where the editor sits in the window: the offset at which the most of its
// pixels match, and the share of them that match there.
std::pair<juce::Point<int>, double> locate (const juce::Image& editor, const juce::Image& window)
{
    juce::Point<int> best;
    double bestShare = -1.0;

    auto share = [&] (juce::Point<int> offset, int stride)
    {
        int matching = 0, total = 0;
        for (int y = 0; y < editor.getHeight(); y += stride)
            for (int x = 0; x < editor.getWidth(); x += stride)
            {
                ++total;
                if (sameColour (editor.getPixelAt (x, y), window.getPixelAt (x + offset.x, y + offset.y)))
                    ++matching;
            }
        return (double) matching / (double) juce::jmax (1, total);
    };

    for (int dy = 0; dy <= window.getHeight() - editor.getHeight(); ++dy)
        for (int dx = 0; dx <= window.getWidth() - editor.getWidth(); ++dx)
        {
            const auto s = share ({ dx, dy }, 7);
            if (s > bestShare)
            {
                bestShare = s;
                best = { dx, dy };
            }
        }

    return { best, bestShare < 0.0 ? 0.0 : share (best, 1) };
}

// The processor state that the application stored in its settings file.
std::unique_ptr<juce::XmlElement> storedState (const juce::File& settingsFile)
{
    juce::PropertiesFile settings (settingsFile, juce::PropertiesFile::Options());
    juce::MemoryBlock blob;

    if (! blob.fromBase64Encoding (settings.getValue ("filterState")))
        return nullptr;

    return juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
}

double storedValue (const juce::XmlElement& state, const char* id)
{
    for (const auto* param : state.getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id") == id)
            return param->getDoubleAttribute ("value");

    return std::numeric_limits<double>::quiet_NaN();
}
} // namespace

//==============================================================================
TEST (StandaloneApplication, ShowsTheEditorAndStoresItsStateWhenClosed)
{
    XConnection display;
    ASSERT_TRUE (display.isOpen()) << "no display; run the tests under xvfb-run";

    juce::MemoryBlock preparedState;
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("qualen-standalone-home", "", false);
    ASSERT_TRUE (home.createDirectory());
    const auto settingsFile = home.getChildFile (".config/Qualen.settings");

    // Two runs: the first starts from nothing; the second starts from a state
    // that the test writes into the settings, and must keep it.
    for (int run = 1; run <= 2; ++run)
    {
        const auto context = "run " + juce::String (run);
        const auto editorImage = paintEditor (preparedState);
        Application app (home);
        ASSERT_TRUE (app.started()) << QUALEN_STANDALONE_PATH;

        std::optional<Window> window;
        ASSERT_TRUE (waitFor ([&] { return (window = display.findWindowOf (app.id())).has_value() || ! app.isRunning(); },
                              std::chrono::seconds (30)))
            << context << ": no window within 30 s";
        ASSERT_TRUE (window.has_value()) << context << ": the application ended without a window";

        EXPECT_EQ (display.nameOf (*window), "Qualen") << context;

        // The window is mapped first and then takes the editor's size.
        EXPECT_TRUE (waitFor ([&]
                              {
                                  const auto bounds = display.boundsOf (*window);
                                  return bounds.getWidth() >= editorImage.getWidth() && bounds.getHeight() >= editorImage.getHeight();
                              },
                              std::chrono::seconds (10)))
            << context << ": the window stays at " << display.boundsOf (*window).toString();

        // The window shows the instrument's editor, in the state it was
        // started with: its pixels, at one place in the window (allowing for
        // a control under the mouse pointer or a display that moves; the
        // accent colour of another oscillator shape alone changes more than
        // 4 % of them).
        double share = 0.0;
        juce::Point<int> offset;
        waitFor ([&]
                 {
                     const auto shot = display.capture (*window);
                     if (shot.isNull() || shot.getWidth() < editorImage.getWidth() || shot.getHeight() < editorImage.getHeight())
                         return false;
                     std::tie (offset, share) = locate (editorImage, shot);
                     return share > 0.99;
                 },
                 std::chrono::seconds (10));
        EXPECT_GT (share, 0.99) << context << ": the editor's pixels at " << offset.toString();

        // Closing the window, as a user does, ends the program cleanly.
        display.askToClose (*window);
        auto exitCode = app.waitForExit (std::chrono::seconds (5));
        if (! exitCode.has_value())
        {
            display.wake (*window);
            exitCode = app.waitForExit (std::chrono::seconds (15));
        }
        ASSERT_TRUE (exitCode.has_value()) << context << ": still running 20 s after its window was closed";
        EXPECT_EQ (*exitCode, 0) << context;

        // It stored its state on the way out.
        const auto state = storedState (settingsFile);
        ASSERT_NE (state, nullptr) << context;
        EXPECT_TRUE (state->hasTagName ("Parameters")) << context;
        EXPECT_EQ (state->getNumChildElements(), 19) << context;

        if (run == 1)
        {
            EXPECT_DOUBLE_EQ (storedValue (*state, ParameterIDs::volume), -12.0) << context;
            EXPECT_DOUBLE_EQ (storedValue (*state, ParameterIDs::oscShapeSquare), 1.0) << context;

            // Prepare the next run's state: another volume and shape.
            auto processor = makeProcessor();
            setParameter (*processor, ParameterIDs::volume, -30.0f);
            setParameter (*processor, ParameterIDs::oscShapeSquare, 0.0f);
            setParameter (*processor, ParameterIDs::oscShapeSine, 1.0f);
            processor->getStateInformation (preparedState);

            juce::PropertiesFile settings (settingsFile, juce::PropertiesFile::Options());
            settings.setValue ("filterState", preparedState.toBase64Encoding());
            ASSERT_TRUE (settings.save());
        }
        else
        {
            EXPECT_DOUBLE_EQ (storedValue (*state, ParameterIDs::volume), -30.0) << context;
            EXPECT_DOUBLE_EQ (storedValue (*state, ParameterIDs::oscShapeSquare), 0.0) << context;
            EXPECT_DOUBLE_EQ (storedValue (*state, ParameterIDs::oscShapeSine), 1.0) << context;
        }
    }

    home.deleteRecursively();
}
