// Starts the real kelvora executable on an X server (run under xvfb-run), waits for
// its main window titled "Kelvora", asks it to close the way a window manager does
// (WM_DELETE_WINDOW) and checks that the process ends cleanly and that start-up
// created the per-user directories in the scratch home it was given. The close goes
// out within a fraction of a millisecond of the window becoming viewable: a close
// that arrives while the splash is still handing over to the window must end the
// program as well.
// Qt first: Xlib's macros (Bool, None, ...) break Qt's headers.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>

namespace {

Window find_titled(Display *dpy, Window w, const char *title)
{
    char *name = nullptr;
    if (XFetchName(dpy, w, &name) && name) {
        const bool match = std::strcmp(name, title) == 0;
        XFree(name);
        XWindowAttributes attrs;
        if (match && XGetWindowAttributes(dpy, w, &attrs) && attrs.map_state == IsViewable)
            return w;
    }
    Window root_ret, parent_ret;
    Window *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (XQueryTree(dpy, w, &root_ret, &parent_ret, &children, &n)) {
        for (unsigned int i = 0; i < n && !found; ++i)
            found = find_titled(dpy, children[i], title);
        if (children)
            XFree(children);
    }
    return found;
}

int fail(const char *what)
{
    std::fprintf(stderr, "FAIL: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return fail("usage: smoke_x11 PATH-TO-KELVORA");

    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return fail("no X display (run under xvfb-run)");

    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // Never reach the real service from a test.
    env.insert(QStringLiteral("KELVORA_MARKET_DATA_URL"), QStringLiteral("http://127.0.0.1:9"));

    QProcess kelvora;
    kelvora.setProcessEnvironment(env);
    kelvora.setProcessChannelMode(QProcess::ForwardedChannels);
    kelvora.start(QString::fromLocal8Bit(argv[1]), QStringList());
    if (!kelvora.waitForStarted(10000))
        return fail("kelvora did not start");

    Window window = 0;
    QElapsedTimer timer;
    timer.start();
    while (!window && timer.elapsed() < 30000 && kelvora.state() == QProcess::Running) {
        window = find_titled(dpy, DefaultRootWindow(dpy), "Kelvora");
        if (!window)
            QThread::usleep(200);
    }
    if (!window) {
        kelvora.kill();
        return fail("no window titled \"Kelvora\" appeared within 30 s");
    }
    const qint64 appeared_ms = timer.elapsed();

    XEvent ev;
    std::memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, window, False, NoEventMask, &ev);
    XFlush(dpy);
    std::printf("window 0x%lx titled \"Kelvora\" after %lld ms, closed at once\n", window,
                static_cast<long long>(appeared_ms));

    const QDir data(home.filePath(QStringLiteral(".quillmere")));
    if (!data.exists() || !data.exists(QStringLiteral("cache"))) {
        kelvora.kill();
        return fail("start-up did not create ~/.quillmere and ~/.quillmere/cache");
    }
    // Personal financial records: the folders are the owner's alone.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                            | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                            | QFileDevice::WriteOther | QFileDevice::ExeOther;
    for (const QString &folder : {data.path(), data.filePath(QStringLiteral("cache"))}) {
        if (QFileInfo(folder).permissions() & others) {
            kelvora.kill();
            return fail("start-up created a per-user folder that others may open");
        }
    }

    if (!kelvora.waitForFinished(15000)) {
        kelvora.kill();
        return fail("kelvora did not end within 15 s of closing its window");
    }
    XCloseDisplay(dpy);
    if (kelvora.exitStatus() != QProcess::NormalExit || kelvora.exitCode() != 0)
        return fail("kelvora did not exit cleanly");
    std::printf("kelvora closed cleanly\n");
    return 0;
}
