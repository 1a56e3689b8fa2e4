// Linked into every program of the ThreadSanitizer build, ahead of Qt. Qt from the system is
// not instrumented, so ThreadSanitizer cannot see a QMutex being taken or released, a
// QWaitCondition handing its mutex over, a QThread ending or a queued call crossing to
// another thread: every access ordered by them would look like a race. Each entry point below
// stands in for Qt's own, calls it, and tells ThreadSanitizer what it did, so guarded accesses are
// ordered and unguarded ones, lock-order inversions included, are still reported. Qt's calls inside
// its own library bind to Qt's definitions and are not seen here; what that leaves is in
// tests/tsan.supp.

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QMutex>
#include <QRecursiveMutex>
#include <QThread>
#include <QVariant>
#include <QWaitCondition>

#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Qt's definition of a symbol this file replaces; without it nothing can work, so its
// absence ends the program at once.
template<typename Fn>
Fn qtDefinition(const char* symbol)
{
    void* address = dlsym(RTLD_NEXT, symbol);
    if (address == nullptr) {
        std::fprintf(stderr, "QtSyncAnnotations: %s not found in Qt: %s\n", symbol, dlerror());
        std::abort();
    }
    return reinterpret_cast<Fn>(address);
}

using MutexFn = void (*)(QMutex*);
using TryLockFn = bool (*)(QMutex*, int);
using RecursiveMutexFn = void (*)(QRecursiveMutex*);
using WaitDeadlineFn = bool (*)(QWaitCondition*, QMutex*, QDeadlineTimer);
using WaitMsFn = bool (*)(QWaitCondition*, QMutex*, unsigned long);
using ThreadStartFn = void (*)(QThread*, QThread::Priority);
using ThreadWaitDeadlineFn = bool (*)(QThread*, QDeadlineTimer);
using ThreadWaitMsFn = bool (*)(QThread*, unsigned long);
using ThreadStateFn = bool (*)(const QThread*);

// The mutex is released inside Qt's wait and taken again before it returns.
void beforeWait(QMutex* mutex)
{
    __tsan_mutex_pre_unlock(mutex, 0);
    __tsan_mutex_post_unlock(mutex, 0);
}

void afterWait(QMutex* mutex)
{
    __tsan_mutex_pre_lock(mutex, 0);
    __tsan_mutex_post_lock(mutex, 0, 0);
}

// A thread's work, run() and what its finished() slots did, is ordered before anything that
// has seen the thread finished.
void threadSeenFinished(const QThread* thread)
{
    __tsan_acquire(const_cast<QThread*>(thread));
}

const char kFinishHooked[] = "_pravix_tsan_finish_hooked";

// Qt hands a queued call to the receiving thread under a lock of its own. Which call went to
// which receiver is not visible from here, so every emission and queued invocation from our
// code releases one token and every queued call delivered to one of our objects acquires it.
// That orders more than Qt does (a queued call is ordered after everything any thread did
// before its latest emission), so it can hide a race between two threads that both emit;
// accesses across threads that neither emit nor receive stay checked.
char queued_call_token;

void beforeQueuedCall()
{
    __tsan_release(&queued_call_token);
}

using ActivateFn = void (*)(QObject*, int, void**);
using ActivateMetaFn = void (*)(QObject*, const QMetaObject*, int, void**);
using ActivateOffsetFn = void (*)(QObject*, int, int, void**);
using InvokeImplFn = bool (*)(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*);
using EventFn = bool (*)(QObject*, QEvent*);

} // namespace

QMutex::~QMutex()
{
    static const auto qt = qtDefinition<MutexFn>("_ZN6QMutexD1Ev");
    __tsan_mutex_destroy(this, 0);
    qt(this);
}

void QMutex::lock() QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto qt = qtDefinition<MutexFn>("_ZN6QMutex4lockEv");
    __tsan_mutex_pre_lock(this, 0);
    qt(this);
    __tsan_mutex_post_lock(this, 0, 0);
}

bool QMutex::tryLock(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto qt = qtDefinition<TryLockFn>("_ZN6QMutex7tryLockEi");
    __tsan_mutex_pre_lock(this, __tsan_mutex_try_lock);
    const bool locked = qt(this, timeout);
    __tsan_mutex_post_lock(
        this, locked ? __tsan_mutex_try_lock : __tsan_mutex_try_lock | __tsan_mutex_try_lock_failed,
        0);
    return locked;
}

void QMutex::unlock() noexcept
{
    static const auto qt = qtDefinition<MutexFn>("_ZN6QMutex6unlockEv");
    __tsan_mutex_pre_unlock(this, 0);
    qt(this);
    __tsan_mutex_post_unlock(this, 0);
}

// Taking a recursive mutex again on its owning thread is legitimate, not a double lock. These
// two stand under the symbol names of the constructor and destructor rather than being C++
// definitions, which would destroy the QMutex base a second time after Qt's destructor.
extern "C" void _ZN15QRecursiveMutexC1Ev(QRecursiveMutex* self)
{
    static const auto qt = qtDefinition<RecursiveMutexFn>("_ZN15QRecursiveMutexC1Ev");
    qt(self);
    __tsan_mutex_create(self, __tsan_mutex_write_reentrant);
}

extern "C" void _ZN15QRecursiveMutexD1Ev(QRecursiveMutex* self)
{
    static const auto qt = qtDefinition<RecursiveMutexFn>("_ZN15QRecursiveMutexD1Ev");
    __tsan_mutex_destroy(self, 0);
    qt(self);
}

bool QWaitCondition::wait(QMutex* lockedMutex, QDeadlineTimer deadline)
{
    static const auto qt
        = qtDefinition<WaitDeadlineFn>("_ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer");
    beforeWait(lockedMutex);
    const bool woken = qt(this, lockedMutex, deadline);
    afterWait(lockedMutex);
    return woken;
}

bool QWaitCondition::wait(QMutex* lockedMutex, unsigned long time)
{
    static const auto qt = qtDefinition<WaitMsFn>("_ZN14QWaitCondition4waitEP6QMutexm");
    beforeWait(lockedMutex);
    const bool woken = qt(this, lockedMutex, time);
    afterWait(lockedMutex);
    return woken;
}

// finished() is emitted on the thread itself once run() has returned; a direct connection
// made once per thread object releases there what threadSeenFinished() acquires.
void QThread::start(Priority priority)
{
    static const auto qt = qtDefinition<ThreadStartFn>("_ZN7QThread5startENS_8PriorityE");
    if (!property(kFinishHooked).toBool()) {
        setProperty(kFinishHooked, true);
        connect(
            this, &QThread::finished, this, [this] { __tsan_release(this); }, Qt::DirectConnection);
    }
    qt(this, priority);
}

bool QThread::wait(QDeadlineTimer deadline)
{
    static const auto qt = qtDefinition<ThreadWaitDeadlineFn>("_ZN7QThread4waitE14QDeadlineTimer");
    const bool finished = qt(this, deadline);
    if (finished) {
        threadSeenFinished(this);
    }
    return finished;
}

bool QThread::wait(unsigned long time)
{
    static const auto qt = qtDefinition<ThreadWaitMsFn>("_ZN7QThread4waitEm");
    const bool finished = qt(this, time);
    if (finished) {
        threadSeenFinished(this);
    }
    return finished;
}

bool QThread::isFinished() const
{
    static const auto qt = qtDefinition<ThreadStateFn>("_ZNK7QThread10isFinishedEv");
    const bool finished = qt(this);
    if (finished) {
        threadSeenFinished(this);
    }
    return finished;
}

bool QThread::isRunning() const
{
    static const auto qt = qtDefinition<ThreadStateFn>("_ZNK7QThread9isRunningEv");
    const bool running = qt(this);
    if (!running) {
        threadSeenFinished(this);
    }
    return running;
}

void QMetaObject::activate(QObject* sender, int signal_index, void** argv)
{
    static const auto qt = qtDefinition<ActivateFn>("_ZN11QMetaObject8activateEP7QObjectiPPv");
    beforeQueuedCall();
    qt(sender, signal_index, argv);
}

void QMetaObject::activate(QObject* sender, const QMetaObject* meta, int local_signal_index,
                           void** argv)
{
    static const auto qt
        = qtDefinition<ActivateMetaFn>("_ZN11QMetaObject8activateEP7QObjectPKS_iPPv");
    beforeQueuedCall();
    qt(sender, meta, local_signal_index, argv);
}

void QMetaObject::activate(QObject* sender, int signal_offset, int local_signal_index, void** argv)
{
    static const auto qt
        = qtDefinition<ActivateOffsetFn>("_ZN11QMetaObject8activateEP7QObjectiiPPv");
    beforeQueuedCall();
    qt(sender, signal_offset, local_signal_index, argv);
}

bool QMetaObject::invokeMethodImpl(QObject* object, QtPrivate::QSlotObjectBase* slot,
                                   Qt::ConnectionType type, void* ret)
{
    static const auto qt
        = qtDefinition<InvokeImplFn>("_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSl"
                                     "otObjectBaseEN2Qt14ConnectionTypeEPv");
    beforeQueuedCall();
    return qt(object, slot, type, ret);
}

// Reached for every event to an object of our classes that leaves event() to QObject, queued
// calls among them. The event itself was made by Qt after the sender released, so it is not
// read here.
bool QObject::event(QEvent* event)
{
    static const auto qt = qtDefinition<EventFn>("_ZN7QObject5eventEP6QEvent");
    __tsan_acquire(&queued_call_token);
    return qt(this, event);
}
