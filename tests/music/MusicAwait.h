#pragma once
// Waiting for one completion of an asynchronous music call, spinning the event loop.
#include "music/MusicTypes.h"

#include <QStringList>
#include <QTest>

#include <functional>
#include <optional>

namespace orvanta::test {

// The songs' names in their order.
inline QStringList names(const QList<music::Song>& songs) {
    QStringList out;
    for (const music::Song& s : songs)
        out << s.name;
    return out;
}

// Starts `call` with a completion and waits (up to `ms`) until it ran; nothing when it did not.
template <typename T>
std::optional<T> awaitResult(const std::function<void(std::function<void(T)>)>& call, int ms = 15000) {
    auto result = std::make_shared<std::optional<T>>();
    call([result](T value) { *result = std::move(value); });
    if (!QTest::qWaitFor([&] { return result->has_value(); }, ms))
        return std::nullopt;
    return *result;
}

} // namespace orvanta::test
