#pragma once
// System-wide key combinations: grabbing one makes its presses come to us whatever window has the focus.
// Combinations are given as the design's virtual key code and Carbon modifier bits (see KeyCodes.h).
//
// Several holders (hot keys) may hold one combination: the window system's grab is taken by the first and
// released by the last, so one holder letting go never takes the combination from another. A press goes to one
// holder: the one of the lowest rank, the earliest among equals.
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>

#include <memory>

namespace orvanta::platform {

class KeyGrabber : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    struct Key {
        int carbonKeyCode;
        int rank; // 0: the key types what the holder names; higher ranks yield to lower ones
        friend bool operator==(const Key&, const Key&) = default;
    };

    // Holds every key with these modifiers under `id`, in place of what `id` held. All or nothing: false, with
    // nothing held, when a combination cannot be grabbed (no counterpart for the key, or another client holds
    // it; reported at once, not later).
    bool grab(quint32 id, const QList<Key>& keys, unsigned carbonModifiers);
    // Lets go of what `id` holds; harmless when it holds nothing.
    void ungrab(quint32 id);

    // The window system's implementation: X11 on the xcb platform, otherwise one that grabs nothing and
    // reports failure.
    static std::unique_ptr<KeyGrabber> create(QObject* parent = nullptr);

  signals:
    // A grabbed combination was pressed (delivered from the main event loop).
    void pressed(quint32 id);

  protected:
    using Combination = QPair<int, unsigned>; // design key code, Carbon modifier bits

    // The window system's part: takes or releases one combination for the whole process.
    virtual bool grabCombination(Combination combination) = 0;
    virtual void ungrabCombination(Combination combination) = 0;
    // A held combination was pressed: its first holder acts.
    void combinationPressed(Combination combination);
    // What the process holds, to let go of it all when the window system's side goes.
    QList<Combination> heldCombinations() const { return m_holders.keys(); }

  private:
    struct Holder {
        quint32 id;
        int rank;
    };
    QHash<Combination, QList<Holder>> m_holders; // in the order they act
    QHash<quint32, QList<Combination>> m_held;
};

} // namespace orvanta::platform
