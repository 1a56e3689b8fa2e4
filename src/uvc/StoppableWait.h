#pragma once

class QThread;

namespace kalo::pc {

// Waits of a camera's initialisation that its registry can cut short from the GUI thread.
// requestStop() marks the worker's thread and ends every event loop running in it, and every
// one started there afterwards at once: a pause ends early, and so does an HTTP call to the
// camera, which waits in a local event loop. Frames to a camera in UVC mode wait on their own
// bounded condition and are not cut short. On the GUI thread, which cannot be marked, a pause
// is an ordinary wait that keeps processing events.
class StoppableWait
{
public:
    // Safe from any thread; the thread object must be alive.
    static void requestStop(QThread* thread);
    static bool stopRequested();
    // Processes the calling thread's events for ms; false when the thread was asked to stop,
    // before or during the pause.
    static bool pauseMs(int ms);
};

} // namespace kalo::pc
