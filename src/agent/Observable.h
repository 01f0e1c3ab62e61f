#pragma once
// Observable objects of the conversation are QObjects that live on the main thread and are shared by
// reference between the service and the views. They may be made on a worker (a tool preparing a card), so
// they are moved to the main thread at once, and whoever drops the last reference never deletes them from
// the wrong thread.
#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <memory>
#include <utility>

namespace orvanta::agent {

template <class T, class... Args> std::shared_ptr<T> makeObservable(Args&&... args) {
    T* object = new T(std::forward<Args>(args)...);
    if (auto* app = QCoreApplication::instance(); app && object->thread() != app->thread())
        object->moveToThread(app->thread());
    return std::shared_ptr<T>(object, [](T* o) {
        if (o->thread() == QThread::currentThread())
            delete o;
        else
            o->deleteLater();
    });
}

// Stores a value; true when it differed from the stored one (the caller then emits its change signal).
template <class T, class U> bool assignIfChanged(T& member, U&& value) {
    if (member == value)
        return false;
    member = std::forward<U>(value);
    return true;
}

} // namespace orvanta::agent
