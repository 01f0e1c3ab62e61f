#pragma once
// The glide a layer property makes when it changes with implicit animations on: from the value shown at the
// moment of the change to the new value, linearly over 0.25 s. A value set for the first time (or over a value
// of another shape) shows at once.
#include <QPointF>
#include <QRectF>

#include <algorithm>
#include <optional>
#include <vector>

namespace orvanta::effects {

inline constexpr double glideDuration = 0.25;

inline double mix(double a, double b, double f) {
    return a + (b - a) * f;
}
inline QPointF mix(QPointF a, QPointF b, double f) {
    return a + (b - a) * f;
}
inline QRectF mix(const QRectF& a, const QRectF& b, double f) {
    return {mix(a.topLeft(), b.topLeft(), f), QSizeF(mix(a.width(), b.width(), f), mix(a.height(), b.height(), f))};
}
// Paths as fixed-length point lists: a list of another length cannot glide.
inline bool canMix(const std::vector<QPointF>& a, const std::vector<QPointF>& b) {
    return a.size() == b.size();
}
template <typename T> bool canMix(const T&, const T&) {
    return true;
}
inline std::vector<QPointF> mix(const std::vector<QPointF>& a, const std::vector<QPointF>& b, double f) {
    std::vector<QPointF> out(a.size());
    for (size_t i = 0; i < a.size(); ++i)
        out[i] = mix(a[i], b[i], f);
    return out;
}

template <typename T> class Glide {
  public:
    Glide() = default;
    explicit Glide(T initial) : m_from(initial), m_to(std::move(initial)) {}

    bool has() const { return m_to.has_value(); }
    const T& target() const { return *m_to; }

    // Sets the model value at `now`; the same value changes nothing.
    void set(const T& value, double now) {
        if (m_to && *m_to == value)
            return;
        if (!m_to || !canMix(*m_to, value)) {
            m_from = value;
            m_start = -1e300;
        } else {
            m_from = presented(now);
            m_start = now;
        }
        m_to = value;
    }
    // The value shown at `now`.
    T presented(double now) const {
        if (!m_to)
            return T{};
        const double f = progress(now);
        return f >= 1 ? *m_to : mix(*m_from, *m_to, f);
    }
    bool isGliding(double now) const { return m_to && progress(now) < 1; }

  private:
    double progress(double now) const {
        if (m_start < -1e299)
            return 1;
        return std::clamp((now - m_start) / glideDuration, 0.0, 1.0);
    }

    std::optional<T> m_from;
    std::optional<T> m_to;
    double m_start = -1e300;
};

} // namespace orvanta::effects
