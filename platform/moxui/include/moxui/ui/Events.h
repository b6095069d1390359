// Mouse and keyboard events. Positions are local to the node that receives the event, y down.
#pragma once

#include <cstdint>

#include "moxui/Base.h"

namespace moxui::ui {

using moxcore::geom::PointT;
using ModifierKeys = moxcore::utility::Flags<unsigned char>;

// The platform's own record of an event.
struct OS_Event {
    std::uint32_t kind = 0;
    std::uint64_t sequence = 0;
};

// A value type: the constructor sets every field and no setter exists, so a receiver that needs
// another position makes a copy through At.
class MouseEvent {
public:
    enum Action : int { kMove = 0, kPress = 1, kRelease = 2, kDrag = 3 };
    enum Button : int { kNoButton = 0, kLeftButton = 1, kRightButton = 2, kMiddleButton = 3 };

    // The button and subtype are plain ints stored without a range check. The OS event is copied,
    // so the caller's record need not outlive this object.
    MouseEvent(Action action, int button, int clickCount, const PointT<float>& position, ModifierKeys modifiers,
               const OS_Event& osEvent, int subtype, int deviceID, float deltaX, float deltaY)
        : action_(action),
          button_(button),
          clicks_(clickCount),
          position_(position),
          modifiers_(modifiers),
          osEvent_(osEvent),
          subtype_(subtype),
          deviceID_(deviceID),
          deltaX_(deltaX),
          deltaY_(deltaY) {}

    Action GetAction() const { return action_; }
    bool IsAction(Action action) const { return action_ == action; }
    int GetButton() const { return button_; }
    int GetClickCount() const { return clicks_; }
    // The reference points into this event, so copy the point if it must outlive a temporary such
    // as the result of At.
    const PointT<float>& GetPosition() const { return position_; }
    ModifierKeys GetModKey() const { return modifiers_; }
    const OS_Event& GetOSEvent() const { return osEvent_; }
    int GetSubtype() const { return subtype_; }
    int GetDeviceID() const { return deviceID_; }
    float GetDeltaX() const { return deltaX_; }
    float GetDeltaY() const { return deltaY_; }
    // Modifiers are ignored. The press that carries a click count of 2 gives false, so a double
    // click needs its own test.
    bool IsLeftButtonSingleDown() const { return action_ == kPress && button_ == kLeftButton && clicks_ == 1; }

    // The same event at another position (the receiver's local one).
    MouseEvent At(const PointT<float>& position) const {
        // Copying first keeps the action, clicks, modifiers, OS event and deltas; only the
        // position differs, and the deltas are not converted.
        MouseEvent moved = *this;
        moved.position_ = position;
        return moved;
    }

private:
    Action action_;
    int button_;
    int clicks_;
    PointT<float> position_;
    ModifierKeys modifiers_;
    OS_Event osEvent_;
    int subtype_;
    int deviceID_;
    float deltaX_;
    float deltaY_;
};

class KeyboardEvent {
public:
    // Neither value is 0, so a zeroed type matches neither key up nor key down.
    enum Type : int { kKeyUp = 1, kKeyDown = 2 };
    // Mac virtual key codes of the keys the toolkit itself reads.
    enum Code : int { kReturn = 36, kTab = 48, kSpace = 49, kDelete = 51, kEscape = 53 };

    // Type and code are both ints, so swapping them still compiles. Passing kKeyDown, kReturn
    // stores 2 and 36 with character 0.
    KeyboardEvent(int type, int osCode, unsigned short character = 0, ModifierKeys modifiers = {})
        : type_(type), osCode_(osCode), character_(character), modifiers_(modifiers) {}

    int GetType() const { return type_; }
    int GetOSCode() const { return osCode_; }
    unsigned short GetCharacter() const { return character_; }
    ModifierKeys GetModKey() const { return modifiers_; }

private:
    int type_;
    int osCode_;
    // Holds a single 16-bit unit, so a character above U+FFFF does not fit in one event.
    unsigned short character_;
    ModifierKeys modifiers_;
};

}  // namespace moxui::ui
