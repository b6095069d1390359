/*
 * Gives the controls their behaviour: input handling, value rules, notification and drawing. Mouse
 * and keyboard events lead to a changed value, then an invalidation, and then Notify, which calls
 * the registered handlers. Setting a value or selection from code skips Notify; a section differs,
 * since SetOpened calls its callbacks whoever changes it. Drawing only reads the stored state,
 * which is why the methods that change how a control looks ask for a redraw.
 */
#include "moxui/controls/Controls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "moxui/ui/Theme.h"

namespace moxui::controls {

using moxui::kalam::BrushP;
using moxui::kalam::ColorRGBA;
using moxui::kalam::Kalam;
using moxui::kalam::PathP;
using moxui::kalam::PenP;
using moxui::ui::KeyboardEvent;
using moxui::ui::MouseEvent;
using moxui::ui::Theme;

namespace {

constexpr float kTextSize = 11.0f;

// Looked up at each draw, so a changed theme colour shows at the next redraw.
ColorRGBA ThemeColor(int number) { return Theme::Get().GetColor(number); }

// A pen one unit wide is centred on its path, so the path is moved in by half a unit to keep the
// stroke within r. For a width of 80 it runs from 0.5 to 79.5 and the line covers 0 to 80.
void Frame(Kalam& kalam, const RectT<float>& r, const ColorRGBA& color) {
    PathP path(kalam.GetSupplier());
    PenP pen(kalam.GetSupplier(), color, 1.0f);
    if (!path.Get() || !pen.Get()) return;
    path->AddRect({r.x + 0.5f, r.y + 0.5f, r.width - 1.0f, r.height - 1.0f});
    kalam.GetSurface()->StrokePath(*path.Get(), *pen.Get());
}

void Text(Kalam& kalam, const HostU16String& text, const RectT<float>& r, bool enabled, int align) {
    if (text.empty()) return;
    kalam.GetSurface()->DrawText(TextOf(text), r, ThemeColor(enabled ? Theme::kColorText : Theme::kColorTextDisabled),
                                 kTextSize, align);
}

// The left and top edges count as inside, the right and bottom ones do not, so adjoining
// rectangles never share a point. With x = 0 and width 80, 79.9 is inside and 80 is not.
bool Inside(const RectT<float>& r, const moxui::ui::PointT<float>& p) {
    return p.x >= r.x && p.y >= r.y && p.x < r.x + r.width && p.y < r.y + r.height;
}

}  // namespace

UI_ControlMessage::UI_ControlMessage(UI_ControlView* control) : NodeMessage(control), control_(control) {}

UI_ControlView::UI_ControlView() = default;

// The flag marks a handler that also wants the uncommitted changes during a drag or while typing.
// Notify dereferences the pointer without a check, so a null one has to be stopped here.
void UI_ControlView::AddHandler(boost::shared_ptr<MessageFunction> handler, bool interactive) {
    UI_CheckThread();
    MOX_INPUT_CONTRACT(handler);
    handlers_.push_back({std::move(handler), interactive});
}

void UI_ControlView::NotifyWhenChanged(boost::shared_ptr<MessageFunction> handler) {
    AddHandler(std::move(handler), false);
}

void UI_InteractiveControlView::NotifyWhenChangedInteractively(boost::shared_ptr<MessageFunction> handler) {
    AddHandler(std::move(handler), true);
}

// Uncommitted changes reach only interactive handlers; a committed one reaches all of them, in the
// order they were added.
void UI_ControlView::Notify(bool committed) {
    UI_CheckThread();
    // A handler may drop the last outside reference to this control, so it is kept alive until the
    // loop is done.
    boost::intrusive_ptr<UI_ControlView> keep(this);
    // Iterates over a copy because a handler may add another one, which could move the vector's
    // storage. The added handler is first called at the next Notify.
    const std::vector<Handler> handlers = handlers_;
    const bool interactiveKind = dynamic_cast<UI_InteractiveControlView*>(this) != nullptr;
    // The message type depends on the kind of control, not on the handler. Both messages live on
    // this stack frame, so a handler must not keep the pointer.
    UI_InteractiveControlChangedMessage interactive(this, committed);
    UI_ControlChangedMessage plain(this);
    NodeMessage* message = interactiveKind ? static_cast<NodeMessage*>(&interactive) : &plain;
    for (const Handler& handler : handlers) {
        if (!committed && !handler.interactive) continue;
        if (*handler.function) (*handler.function)(message);
    }
}

void UI_ControlView::SetLabel(const HostU16String& label) {
    label_ = label;
    UI_Invalidate();
}

void UI_ControlView::DrawLabel(Kalam& kalam, const RectT<float>& rect, int align) const {
    Text(kalam, label_, rect, UI_IsEnabled(), align);
}

// Buttons.

void UI_Button::SetValue(ButtonValue value) {
    // Anything other than off is stored as on, so no third state can reach Click or the drawing.
    value_ = value != kButtonOff ? kButtonOn : kButtonOff;
    UI_Invalidate();
}

// A spring-loaded button keeps its value and only notifies; others flip first, so their handlers
// see the new value.
void UI_Button::Click() {
    if (!springLoaded_) value_ = value_ == kButtonOn ? kButtonOff : kButtonOn;
    UI_Invalidate();
    Notify(true);
}

// The press is claimed without any change, and the click happens on release. Releasing outside the
// button cancels the click, but the event still counts as handled.
bool UI_Button::UI_HandleMouseEvent(const MouseEvent& event) {
    if (event.GetButton() != MouseEvent::kLeftButton) return false;
    if (event.IsAction(MouseEvent::kPress)) return true;
    if (event.IsAction(MouseEvent::kRelease)) {
        if (Inside(UI_GetLocalRectF(false), event.GetPosition())) Click();
        return true;
    }
    return false;
}

void UI_Button::DrawFrame(Kalam& kalam) const {
    const RectT<float> r = UI_GetLocalRectF(false);
    kalam.GetSurface()->PaintRect(r,
                                  ThemeColor(value_ == kButtonOn ? Theme::kColorControlActive : Theme::kColorControl));
    Frame(kalam, r, ThemeColor(Theme::kColorFrame));
}

void UI_Button::UI_Draw(Kalam& kalam) {
    DrawFrame(kalam);
    DrawLabel(kalam, UI_GetLocalRectF(false), 1);
}

// Asks for the image anew at each draw and passes the current value, so the supplier can give
// different pictures for on and off. The counter also rises when there is no supplier.
const moxui::kalam::ImageInterface* UI_PictureButton::RequestImage() {
    ++requests_;
    // Covers both a missing pointer and a pointer to an empty function.
    if (!supply_ || !*supply_) return nullptr;
    UI_PictureSupplyMessage message(this, GetValue());
    (*supply_)(&message);
    return message.GetImage();
}

void UI_PictureButton::UI_Draw(Kalam& kalam) {
    const RectT<float> r = UI_GetLocalRectF(false);
    if (GetDisplayBorderAlways() || GetValue() == kButtonOn) DrawFrame(kalam);
    if (const moxui::kalam::ImageInterface* image = RequestImage()) {
        const float inset = 2.0f;
        kalam.GetSurface()->DrawImage(*image, {inset, inset, r.width - 2 * inset, r.height - 2 * inset}, 0, 1.0f);
    }
}

void UI_Checkbox::Click() {
    value_ = value_ ? 0 : 1;
    UI_Invalidate();
    Notify(true);
}

bool UI_Checkbox::UI_HandleMouseEvent(const MouseEvent& event) {
    if (event.GetButton() != MouseEvent::kLeftButton) return false;
    if (event.IsAction(MouseEvent::kRelease)) Click();
    return event.IsAction(MouseEvent::kPress) || event.IsAction(MouseEvent::kRelease);
}

void UI_Checkbox::UI_Draw(Kalam& kalam) {
    const RectT<float> r = UI_GetLocalRectF(false);
    // The box is at most 12 units and is centred vertically. In a control 18 high it starts at y =
    // 3, its mark is 6 by 6, and the label begins at x = 16.
    const float side = std::min(12.0f, r.height);
    const RectT<float> box{0.0f, (r.height - side) / 2, side, side};
    kalam.GetSurface()->PaintRect(box, ThemeColor(Theme::kColorControl));
    Frame(kalam, box, ThemeColor(Theme::kColorFrame));
    if (value_) {
        kalam.GetSurface()->PaintRect({box.x + 3, box.y + 3, side - 6, side - 6},
                                      ThemeColor(Theme::kColorControlActive));
    }
    DrawLabel(kalam, {side + 4, 0.0f, r.width - side - 4, r.height}, 0);
}

// Item lists.

void UI_ItemList::AddItem(const HostU16String& text) {
    items_.push_back({text, true});
    UI_Invalidate();
}

// The selection is an index into the list, so it has to go together with the items.
void UI_ItemList::DeleteAllItems() {
    items_.clear();
    selected_ = -1;
    UI_Invalidate();
}

// Disabling the selected item does not deselect it; it only stops Choose from picking it again.
void UI_ItemList::DisableItem(int index, bool disable) {
    if (index < 0 || index >= GetItemCount()) return;
    items_[static_cast<std::size_t>(index)].enabled = !disable;
    UI_Invalidate();
}

HostU16String UI_ItemList::GetItemText(int index) const {
    if (index < 0 || index >= GetItemCount()) return {};
    return items_[static_cast<std::size_t>(index)].text;
}

// False for an index out of range too, which is the bounds check Choose depends on.
bool UI_ItemList::IsItemEnabled(int index) const {
    return index >= 0 && index < GetItemCount() && items_[static_cast<std::size_t>(index)].enabled;
}

std::vector<HostU16String> UI_ItemList::GetTextItems() const {
    std::vector<HostU16String> texts;
    for (const Item& item : items_) texts.push_back(item.text);
    return texts;
}

// With duplicate texts the lowest index wins; -1 means there was no match.
int UI_ItemList::FindStringExact(const HostU16String& text) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].text == text) return static_cast<int>(i);
    }
    return -1;
}

// Any index out of range clears the selection. Disabled items are accepted and no handler runs, in
// contrast to Choose.
void UI_ItemList::Select(int index) {
    selected_ = index >= 0 && index < GetItemCount() ? index : -1;
    UI_Invalidate();
}

// Refuses disabled or missing items without touching the selection. Choosing the item that is
// already selected still notifies.
bool UI_ItemList::Choose(int index) {
    if (!IsItemEnabled(index)) return false;
    Select(index);
    Notify(true);
    return true;
}

void UI_Popup::UI_Draw(Kalam& kalam) {
    const RectT<float> r = UI_GetLocalRectF(false);
    kalam.GetSurface()->PaintRect(r, ThemeColor(Theme::kColorControl));
    Frame(kalam, r, ThemeColor(Theme::kColorFrame));
    // The text stops 16 units short of the right edge to leave room for the arrow. At a width of
    // 120 it ends at 106 and the arrow spans 108 to 116.
    Text(kalam, GetValueString(), {2.0f, 0.0f, r.width - 16.0f, r.height}, UI_IsEnabled(), 0);
    PathP arrow(kalam.GetSupplier());
    BrushP brush(kalam.GetSupplier(), ThemeColor(UI_IsEnabled() ? Theme::kColorText : Theme::kColorTextDisabled));
    if (!arrow.Get() || !brush.Get()) return;
    const float cx = r.width - 8.0f;
    const float cy = r.height / 2;
    arrow->MoveTo({cx - 4, cy - 2});
    arrow->LineTo({cx + 4, cy - 2});
    arrow->LineTo({cx, cy + 3});
    arrow->Close();
    kalam.GetSurface()->FillPath(*arrow.Get(), *brush.Get(), moxui::kalam::kFillWinding);
}

void UI_RadioGroup::UI_Draw(Kalam& kalam) {
    const RectT<float> r = UI_GetLocalRectF(false);
    const int count = GetItemCount();
    if (count == 0) return;
    // The items share the height equally, just as the mouse handler divides it, so the two must
    // change together. Three items in a height of 60 get rows of 20, each with its dot 5 units
    // down.
    const float row = r.height / static_cast<float>(count);
    for (int i = 0; i < count; ++i) {
        const float y = row * static_cast<float>(i);
        const float side = std::min(10.0f, row);
        const RectT<float> dot{0.0f, y + (row - side) / 2, side, side};
        PathP circle(kalam.GetSupplier());
        BrushP brush(kalam.GetSupplier(),
                     ThemeColor(i == GetIndex() ? Theme::kColorControlActive : Theme::kColorControl));
        if (circle.Get() && brush.Get()) {
            circle->AddArc({dot.x + side / 2, dot.y + side / 2}, side / 2, 0.0f, 360.0f);
            circle->Close();
            kalam.GetSurface()->FillPath(*circle.Get(), *brush.Get(), moxui::kalam::kFillWinding);
        }
        Text(kalam, GetItemText(i), {side + 4, y, r.width - side - 4, row}, UI_IsEnabled() && IsItemEnabled(i), 0);
    }
}

bool UI_RadioGroup::UI_HandleMouseEvent(const MouseEvent& event) {
    if (event.GetButton() != MouseEvent::kLeftButton || !event.IsAction(MouseEvent::kPress)) return false;
    const RectT<float> r = UI_GetLocalRectF(false);
    const int count = GetItemCount();
    // Avoids dividing by zero in an empty or flat group, yet still claims the press.
    if (count == 0 || r.height <= 0) return true;
    const int index = static_cast<int>(event.GetPosition().y / (r.height / static_cast<float>(count)));
    // Three items in a height of 60 turn y = 45 into 2.25 and so row 2. The clamp keeps a position
    // on or past an edge in the first or last row, and Choose ignores a disabled row.
    Choose(std::clamp(index, 0, count - 1));
    return true;
}

// Sliders.

double UI_Slider::Conform(double value) const {
    // std::clamp would let NaN through, since comparisons with it are false.
    if (std::isnan(value)) value = min_;
    value = std::clamp(value, min_, max_);
    // Rounding can step out of the range, hence the second clamp: with a maximum of 2.5, the value
    // 2.5 rounds to 3 and returns to 2.5. A snapped value can therefore be fractional at an end of
    // the range.
    if (snap_) value = std::clamp(std::round(value), min_, max_);
    return value;
}

// Keeps min_ <= max_, which std::clamp requires. A maximum that is NaN or below the minimum
// collapses the range, so SetRange(5, 2) leaves 5 as the only value. The current value is moved
// into the new range without a notification.
void UI_Slider::SetRange(double minimum, double maximum) {
    if (std::isnan(minimum)) minimum = 0.0;
    if (!(maximum >= minimum)) maximum = minimum;
    min_ = minimum;
    max_ = maximum;
    value_ = Conform(value_);
    UI_Invalidate();
}

void UI_Slider::SetValue(double value) {
    value_ = Conform(value);
    UI_Invalidate();
}

// Turning snapping off does not bring back a fraction that was rounded away earlier.
void UI_Slider::SetSnapToIntegralValues(bool snap) {
    snap_ = snap;
    value_ = Conform(value_);
}

// Plays a user's drag: each step but the last is an uncommitted change, and the last one commits.
// From 0 to 1 in four steps the values are 0.25, 0.5, 0.75 and 1, before range and snapping apply.
void UI_Slider::Drag(double target, int steps) {
    steps = std::max(1, steps);
    // Read once, because value_ changes with each step and the interpolation needs a fixed origin.
    const double start = value_;
    for (int i = 1; i <= steps; ++i) {
        // The last step takes the target itself, so no rounding error from the division remains.
        const double v = i == steps ? target : start + (target - start) * i / steps;
        value_ = Conform(v);
        UI_Invalidate();
        Notify(i == steps);
    }
}

// Maps a position linearly onto the range: at width 200 with range 0 to 10, x = 50 gives 2.5.
// Positions beyond an end give that end's value, and a slider without width gives the minimum.
double UI_Slider::ValueAt(float x) const {
    const float width = UI_GetLocalRectF(false).width;
    const double fraction = width > 0 ? std::clamp(static_cast<double>(x) / width, 0.0, 1.0) : 0.0;
    return min_ + (max_ - min_) * fraction;
}

// Press and drag move the value at once but uncommitted; only the release commits, so handlers
// added with NotifyWhenChanged hear once per gesture.
bool UI_Slider::UI_HandleMouseEvent(const MouseEvent& event) {
    if (event.GetButton() != MouseEvent::kLeftButton) return false;
    const bool release = event.IsAction(MouseEvent::kRelease);
    if (!release && !event.IsAction(MouseEvent::kPress) && !event.IsAction(MouseEvent::kDrag)) return false;
    value_ = Conform(ValueAt(event.GetPosition().x));
    UI_Invalidate();
    Notify(release);
    return true;
}

void UI_Slider::UI_Draw(Kalam& kalam) {
    const RectT<float> r = UI_GetLocalRectF(false);
    const float mid = r.height / 2;
    kalam.GetSurface()->PaintRect({0.0f, mid - 1.5f, r.width, 3.0f}, ThemeColor(Theme::kColorControl));
    const double span = max_ - min_;
    // An empty range would give 0 / 0, so the knob then rests at the left. Elsewhere it travels
    // over the width less its own size: at width 200 the middle value puts an 8-unit knob at 96.
    const float fraction = span > 0 ? static_cast<float>((value_ - min_) / span) : 0.0f;
    const float knob = std::min(8.0f, r.width);
    kalam.GetSurface()->PaintRect({fraction * (r.width - knob), 0.0f, knob, r.height},
                                  ThemeColor(UI_IsEnabled() ? Theme::kColorControlActive : Theme::kColorTextDisabled));
}

// Number edits.

UI_HotTextNumber::UI_HotTextNumber()
    : min_(std::numeric_limits<double>::lowest()), max_(std::numeric_limits<double>::max()), text_(Format(0.0)) {}

// Changes the limit only; the current value is not adjusted, and the limit takes effect on the
// next typed value. NaN is ignored.
void UI_HotTextNumber::SetMinValue(double minimum) {
    if (!std::isnan(minimum)) min_ = minimum;
}

void UI_HotTextNumber::SetMaxValue(double maximum) {
    if (!std::isnan(maximum)) max_ = maximum;
}

// Takes the value as given, without the limits, and drops any text being typed.
void UI_HotTextNumber::SetValue(double value) {
    value_ = value;
    editing_ = false;
    text_ = Format(value);
    UI_Invalidate();
}

void UI_HotTextNumber::SetPrecision(int digits) {
    precision_ = std::clamp(digits, 0, 10);
    // Text in the middle of an edit belongs to the user and is left alone until it is committed.
    if (!editing_) text_ = Format(value_);
}

// The setters do not keep the limits in order, and std::clamp is undefined when they are reversed.
// Here the maximum wins: limits of 5 and 2 give 2.
double UI_HotTextNumber::Clamp(double value) const { return std::min(max_, std::max(min_, value)); }

// With a precision of 3, -0.25 becomes "-0.250". Text longer than the buffer is cut, and snprintf
// still terminates it.
std::string UI_HotTextNumber::Format(double value) const {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", precision_, value);
    return buffer;
}

void UI_HotTextNumber::BeginTyping() {
    editing_ = true;
    text_.clear();
    UI_Invalidate();
}

// The first character replaces the old number, as BeginTyping clears the text. Each text that
// parses updates the value and notifies uncommitted; otherwise the last good value stays.
void UI_HotTextNumber::TypeCharacter(char c) {
    if (!editing_) BeginTyping();
    if (c == '\b') {
        if (!text_.empty()) text_.pop_back();
    } else {
        text_ += c;
    }
    UI_Invalidate();
    double v;
    if (ParseDecimal(text_, v)) {
        // Only the value is limited, so typing can go on. With a maximum of 20, typing "25" gives
        // 2 and then 20 while the field still shows 25; Commit then rewrites the text from the
        // value.
        value_ = Clamp(v);
        Notify(false);
    }
}

// Does nothing outside an edit, so losing focus after Return does not notify twice. Text that does
// not parse is replaced by the last good value, without a committed notification.
void UI_HotTextNumber::Commit() {
    if (!editing_) return;
    // Cleared before the handlers run, so a handler that causes another Commit finds nothing left
    // to do.
    editing_ = false;
    double v;
    const bool good = ParseDecimal(text_, v);
    if (good) value_ = Clamp(v);
    text_ = Format(value_);
    UI_Invalidate();
    if (good) Notify(true);
}

bool UI_HotTextNumber::UI_HandleKeyboardEvent(const KeyboardEvent& event) {
    if (event.GetType() != KeyboardEvent::kKeyDown) return false;
    switch (event.GetOSCode()) {
    case KeyboardEvent::kReturn:
    case KeyboardEvent::kTab: Commit(); return true;
    case KeyboardEvent::kDelete: TypeCharacter('\b'); return true;
    default: break;
    }
    const unsigned short c = event.GetCharacter();
    // Takes printable ASCII without checking for digits, because ParseDecimal decides later what
    // is a number.
    if (c >= 0x20 && c < 0x7F) {
        TypeCharacter(static_cast<char>(c));
        return true;
    }
    return false;
}

void UI_HotTextNumber::UI_FocusLost() { Commit(); }

void UI_HotTextNumber::UI_Draw(Kalam& kalam) {
    const RectT<float> r = UI_GetLocalRectF(false);
    kalam.GetSurface()->PaintRect(r, ThemeColor(Theme::kColorViewBackground));
    Frame(kalam, r, ThemeColor(editing_ ? Theme::kColorControlActive : Theme::kColorFrame));
    kalam.GetSurface()->DrawText(text_, r, ThemeColor(UI_IsEnabled() ? Theme::kColorText : Theme::kColorTextDisabled),
                                 kTextSize, 0);
}

void UI_StaticText::UI_Draw(Kalam& kalam) { DrawLabel(kalam, UI_GetLocalRectF(false), 0); }

void UI_StaticImage::UI_Draw(Kalam& kalam) {
    if (image_) kalam.GetSurface()->DrawImage(*image_, UI_GetLocalRectF(false), 0, 1.0f);
}

void UI_Group::UI_Draw(Kalam& kalam) {
    const RectT<float> r = UI_GetLocalRectF(false);
    // The frame starts 6 units down, so its top line runs at half the height of the 12-unit label.
    Frame(kalam, {0.0f, 6.0f, r.width, r.height - 6.0f}, ThemeColor(Theme::kColorFrame));
    DrawLabel(kalam, {6.0f, 0.0f, r.width - 12.0f, 12.0f}, 0);
}

// Sections.

void UI_SectionView::SetOpened(bool opened) {
    // Setting the same state calls nobody, which also stops callbacks that set each other's
    // sections from looping.
    if (opened == opened_) return;
    opened_ = opened;
    UI_Invalidate();
    // Copied, and the section kept alive below, because a callback may add callbacks or release
    // the section.
    const auto callbacks = callbacks_;
    const boost::intrusive_ptr<UI_SectionView> self(this);
    for (const auto& callback : callbacks) {
        if (*callback) (*callback)(self);
    }
}

void UI_SectionView::AddOpenedStateChangedCallback(boost::shared_ptr<SectionStateFunction> callback) {
    UI_CheckThread();
    MOX_INPUT_CONTRACT(callback);
    callbacks_.push_back(std::move(callback));
}

void UI_SectionView::Toggle() { SetOpened(!opened_); }

// A closed section shrinks to its header: one of 380 by 100 with a header of 20 reports 380 by 20.
// The minimum covers a section shorter than its header.
RectT<float> UI_SectionView::UI_GetActiveExtent() const {
    const RectT<float> r = UI_GetLocalRectF(false);
    if (opened_) return r;
    return {0.0f, 0.0f, r.width, std::min(headerHeight_, r.height)};
}

bool UI_SectionView::UI_HandleMouseEvent(const MouseEvent& event) {
    if (event.GetButton() != MouseEvent::kLeftButton || !event.IsAction(MouseEvent::kPress)) return false;
    // Presses below the header are not claimed and do not toggle the section.
    if (event.GetPosition().y >= headerHeight_) return false;
    Toggle();
    return true;
}

void UI_SectionView::UI_Draw(Kalam& kalam) {
    const RectT<float> r = UI_GetLocalRectF(false);
    const RectT<float> header{0.0f, 0.0f, r.width, std::min(headerHeight_, r.height)};
    kalam.GetSurface()->PaintRect(header, ThemeColor(Theme::kColorHeader));
    PathP arrow(kalam.GetSupplier());
    BrushP brush(kalam.GetSupplier(), ThemeColor(Theme::kColorText));
    if (arrow.Get() && brush.Get()) {
        const float cy = header.height / 2;
        if (opened_) {
            arrow->MoveTo({4, cy - 2});
            arrow->LineTo({12, cy - 2});
            arrow->LineTo({8, cy + 3});
        } else {
            arrow->MoveTo({6, cy - 4});
            arrow->LineTo({11, cy});
            arrow->LineTo({6, cy + 4});
        }
        arrow->Close();
        kalam.GetSurface()->FillPath(*arrow.Get(), *brush.Get(), moxui::kalam::kFillWinding);
    }
    DrawLabel(kalam, {16.0f, 0.0f, r.width - 16.0f, header.height}, 0);
}

// Scroll views.

UI_ScrollView::UI_ScrollView(unsigned flags, boost::intrusive_ptr<moxui::ui::UI_SubView> content)
    : flags_(flags), contentNode_(std::move(content)) {
    // Tests the member, since the parameter was moved from and is now null. The content's size is
    // taken from the node before it becomes a child.
    if (contentNode_) {
        content_ = contentNode_->UI_GetLocalRectF(false);
        ChildPushBack(contentNode_);
    }
}

RectT<float> UI_ScrollView::GetViewableRectF() const {
    const RectT<float> own = UI_GetLocalRectF(false);
    return {scrollX_, scrollY_, own.width, own.height};
}

// Stores the rectangle only; Update must follow to limit the position and move the node.
void UI_ScrollView::SetContentRectF(const RectT<float>& rect) {
    UI_CheckThread();
    content_ = rect;
}

// Brings the scroll position into range and places the content accordingly, so it has to run after
// a change of size, content or position.
void UI_ScrollView::Update() {
    UI_CheckThread();
    const RectT<float> own = UI_GetLocalRectF(false);
    const auto limit = [](float position, float content, float view, bool allowed) {
        if (!allowed || !std::isfinite(position)) return 0.0f;
        // Content of 500 in a view of 200 can scroll by 300 at most; content that fits gives 0. An
        // axis without its flag, a position that is not finite and an unbounded content size also
        // end at 0.
        const float most = std::max(0.0f, content - view);
        return std::clamp(position, 0.0f, std::isfinite(most) ? most : 0.0f);
    };
    scrollX_ = limit(scrollX_, content_.width, own.width, (flags_ & kHorizontal) != 0);
    scrollY_ = limit(scrollY_, content_.height, own.height, (flags_ & kVertical) != 0);
    if (contentNode_) {
        // The node moves against the scroll direction: scrolling down by 50 puts content that
        // starts at 0 at y = -50.
        contentNode_->UI_SetLocalRectF({content_.x - scrollX_, content_.y - scrollY_, content_.width, content_.height});
    }
    UI_Invalidate();
}

void UI_ScrollView::ScrollTo(float x, float y) {
    scrollX_ = x;
    scrollY_ = y;
    Update();
}

// Moves no further than needed, and not at all if the rectangle is already in view. In a view 100
// high at position 0, a rectangle at 150 with height 30 scrolls to 80. The near edge is tested
// last, so a rectangle larger than the view shows its top left part.
void UI_ScrollView::ScrollRectIntoView(const RectT<float>& rect) {
    const RectT<float> own = UI_GetLocalRectF(false);
    float x = scrollX_;
    float y = scrollY_;
    if (rect.y + rect.height > y + own.height) y = rect.y + rect.height - own.height;
    if (rect.y < y) y = rect.y;
    if (rect.x + rect.width > x + own.width) x = rect.x + rect.width - own.width;
    if (rect.x < x) x = rect.x;
    ScrollTo(x, y);
}

void UI_ScrollView::UI_Draw(Kalam& kalam) {
    const RectT<float> own = UI_GetLocalRectF(false);
    kalam.GetSurface()->PaintRect(own, ThemeColor(Theme::kColorWindow));
    if ((flags_ & kVertical) && content_.height > own.height && content_.height > 0) {
        // Thumb and offset scale alike: a view of 100 on content of 400 scrolled by 100 gives a
        // thumb of 25 starting at 25.
        const float thumb = own.height * own.height / content_.height;
        const float top = own.height * scrollY_ / content_.height;
        kalam.GetSurface()->PaintRect({own.width - 4.0f, top, 3.0f, thumb}, ThemeColor(Theme::kColorFrame));
    }
}

}  // namespace moxui::controls
