// The standard controls. Values set from code never run handlers; user actions (the methods under
// "User actions", which the input routing and the user driver call) do. Handlers run in
// registration order: NotifyWhenChanged ones on committed changes, NotifyWhenChangedInteractively
// ones on every step and on the commit.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/intrusive_ptr.hpp>
#include <boost/shared_ptr.hpp>

#include "moxui/kalam/Kalam.h"
#include "moxui/ui/Messages.h"
#include "moxui/ui/Node.h"

namespace moxui::controls {

using moxcore::geom::PointT;
using moxcore::geom::RectT;
using moxui::ui::MessageFunction;
using moxui::ui::NodeMessage;
using moxui::ui::UI_Node;

class UI_ControlView;

class UI_ControlMessage : public NodeMessage {
public:
    explicit UI_ControlMessage(UI_ControlView* control);
    UI_ControlView* GetControl() const { return control_; }

private:
    UI_ControlView* control_;
};

class UI_ControlChangedMessage : public UI_ControlMessage {
public:
    using UI_ControlMessage::UI_ControlMessage;
};

class UI_InteractiveControlChangedMessage : public UI_ControlChangedMessage {
public:
    UI_InteractiveControlChangedMessage(UI_ControlView* control, bool committed)
        : UI_ControlChangedMessage(control), committed_(committed) {}
    // false for a step of a drag or a keystroke, true for the commit.
    bool IsCommitted() const { return committed_; }

private:
    bool committed_;
};

class UI_ControlView : public moxui::ui::UI_SubView {
public:
    UI_ControlView();
    void NotifyWhenChanged(boost::shared_ptr<MessageFunction> handler);
    void SetLabel(const HostU16String& label);
    const HostU16String& GetLabel() const { return label_; }
    // Disables or enables the control (the node's disabled flag).
    void SetDisabled(bool disabled) { UI_SetDisabled(disabled); }
    bool UI_SupportsKalam() const override { return true; }

protected:
    // Runs the handlers for a committed change (all of them) or a step (interactive ones only).
    void Notify(bool committed);
    void AddHandler(boost::shared_ptr<MessageFunction> handler, bool interactive);
    void DrawLabel(moxui::kalam::Kalam& kalam, const RectT<float>& rect, int align) const;

private:
    struct Handler {
        boost::shared_ptr<MessageFunction> function;
        bool interactive;
    };
    std::vector<Handler> handlers_;
    HostU16String label_;
};

class UI_InteractiveControlView : public UI_ControlView {
public:
    void NotifyWhenChangedInteractively(boost::shared_ptr<MessageFunction> handler);
};

enum ButtonValue : int { kButtonOff = 0, kButtonOn = 1 };

class UI_Button : public UI_ControlView {
public:
    // Spring-loaded buttons stay 0; the others are toggles holding 0 or 1.
    void SetValue(ButtonValue value);
    ButtonValue GetValue() const { return value_; }
    void SetSpringLoaded(bool springLoaded) { springLoaded_ = springLoaded; }
    bool IsSpringLoaded() const { return springLoaded_; }
    void SetDisplayBorderAlways(bool always) { borderAlways_ = always; }
    bool GetDisplayBorderAlways() const { return borderAlways_; }

    // User actions.
    void Click();

    void UI_Draw(moxui::kalam::Kalam& kalam) override;
    bool UI_HandleMouseEvent(const moxui::ui::MouseEvent& event) override;

protected:
    void DrawFrame(moxui::kalam::Kalam& kalam) const;

private:
    ButtonValue value_ = kButtonOff;
    bool springLoaded_ = true;
    bool borderAlways_ = false;
};

// Sent to a picture button's supply function whenever the button draws.
class UI_PictureSupplyMessage : public NodeMessage {
public:
    UI_PictureSupplyMessage(const UI_Node* button, ButtonValue state) : NodeMessage(button), state_(state) {}
    void SetImage(const moxui::kalam::ImageInterface* image) { image_ = image; }
    const moxui::kalam::ImageInterface* GetImage() const { return image_; }
    ButtonValue GetState() const { return state_; }

private:
    ButtonValue state_;
    const moxui::kalam::ImageInterface* image_ = nullptr;
};

class UI_PictureButton : public UI_Button {
public:
    void SetImageSupplyFunction(boost::shared_ptr<MessageFunction> supply) { supply_ = std::move(supply); }
    // Asks the supply function for the picture, as every draw does; null without one.
    const moxui::kalam::ImageInterface* RequestImage();
    unsigned GetImageRequestCount() const { return requests_; }
    void UI_Draw(moxui::kalam::Kalam& kalam) override;

private:
    boost::shared_ptr<MessageFunction> supply_;
    unsigned requests_ = 0;
};

class UI_Checkbox : public UI_ControlView {
public:
    // 0 or 1; any other value counts as 1.
    void SetValue(int state) { value_ = state != 0 ? 1 : 0; }
    int GetValue() const { return value_; }
    // User actions: flips the box, then notifies.
    void Click();
    void UI_Draw(moxui::kalam::Kalam& kalam) override;
    bool UI_HandleMouseEvent(const moxui::ui::MouseEvent& event) override;

private:
    int value_ = 0;
};

// A list of items with one selected; -1 selects none.
class UI_ItemList : public UI_ControlView {
public:
    void AddItem(const HostU16String& text);
    void DeleteAllItems();
    void DisableItem(int index, bool disable);
    int GetItemCount() const { return static_cast<int>(items_.size()); }
    HostU16String GetItemText(int index) const;
    bool IsItemEnabled(int index) const;
    std::vector<HostU16String> GetTextItems() const;
    // The index of the item with exactly this text, or -1.
    int FindStringExact(const HostU16String& text) const;

    // User actions: selects an enabled item and notifies, even when it was selected; false
    // (refused, nothing changes) for an index outside the items or a disabled item.
    bool Choose(int index);

protected:
    void Select(int index);
    int Selected() const { return selected_; }

private:
    struct Item {
        HostU16String text;
        bool enabled = true;
    };
    std::vector<Item> items_;
    int selected_ = -1;
};

class UI_Popup : public UI_ItemList {
public:
    // An index outside the items selects none (-1).
    void SetValue(int index) { Select(index); }
    int GetValue() const { return Selected(); }
    // The selected item's text, empty when none is selected.
    HostU16String GetValueString() const { return GetItemText(Selected()); }
    void UI_Draw(moxui::kalam::Kalam& kalam) override;
};

class UI_RadioGroup : public UI_ItemList {
public:
    void SetIndex(int index) { Select(index); }
    int GetIndex() const { return Selected(); }
    void UI_Draw(moxui::kalam::Kalam& kalam) override;
    bool UI_HandleMouseEvent(const moxui::ui::MouseEvent& event) override;
};

// A value between a minimum and a maximum; set values are clamped and, when snapping, rounded to
// whole numbers.
class UI_Slider : public UI_InteractiveControlView {
public:
    void SetRange(double minimum, double maximum);
    double GetMinValue() const { return min_; }
    double GetMaxValue() const { return max_; }
    void SetValue(double value);
    double GetValue() const { return value_; }
    void SetLineSize(double size) { lineSize_ = size; }
    double GetLineSize() const { return lineSize_; }
    void SetSnapToIntegralValues(bool snap);
    bool GetSnapToIntegralValues() const { return snap_; }

    // User actions: a drag towards target in steps; each step notifies the interactive handlers
    // and the last, at the target, is the commit.
    void Drag(double target, int steps);
    void UI_Draw(moxui::kalam::Kalam& kalam) override;
    bool UI_HandleMouseEvent(const moxui::ui::MouseEvent& event) override;

private:
    double Conform(double value) const;
    double ValueAt(float x) const;
    double min_ = 0.0;
    double max_ = 1.0;
    double value_ = 0.0;
    double lineSize_ = 0.0;
    bool snap_ = false;
};

// A number edit. The value is kept as set; the precision only formats the text. Values set from
// code are not clamped; typed ones are.
class UI_HotTextNumber : public UI_InteractiveControlView {
public:
    UI_HotTextNumber();
    void SetMinValue(double minimum);
    void SetMaxValue(double maximum);
    double GetMinValue() const { return min_; }
    double GetMaxValue() const { return max_; }
    void SetValue(double value);
    double GetValue() const { return value_; }
    void SetPrecision(int digits);
    int GetPrecision() const { return precision_; }
    // The shown text: what is being typed, else the formatted value.
    std::string GetText() const { return text_; }
    bool IsEditing() const { return editing_; }

    // User actions. BeginTyping empties the text; each keystroke whose text parses sets the
    // clamped value (the text kept) and notifies the interactive handlers; Commit (Return, Tab or
    // focus loss) clamps, reformats and notifies all handlers, or, for text that does not parse,
    // restores the value's text without notifying.
    void BeginTyping();
    void TypeCharacter(char c);
    void Commit();

    void UI_Draw(moxui::kalam::Kalam& kalam) override;
    bool UI_HandleKeyboardEvent(const moxui::ui::KeyboardEvent& event) override;
    void UI_FocusLost() override;

private:
    double Clamp(double value) const;
    std::string Format(double value) const;
    double min_;
    double max_;
    double value_ = 0.0;
    int precision_ = 2;
    std::string text_;
    bool editing_ = false;
};

class UI_StaticText : public UI_ControlView {
public:
    void SetValue(const HostU16String& text) { SetLabel(text); }
    const HostU16String& GetValue() const { return GetLabel(); }
    void UI_Draw(moxui::kalam::Kalam& kalam) override;
};

class UI_StaticImage : public UI_ControlView {
public:
    void SetImage(boost::intrusive_ptr<moxui::kalam::ImageInterface> image) { image_ = std::move(image); }
    const boost::intrusive_ptr<moxui::kalam::ImageInterface>& GetImage() const { return image_; }
    void UI_Draw(moxui::kalam::Kalam& kalam) override;

private:
    boost::intrusive_ptr<moxui::kalam::ImageInterface> image_;
};

// A labelled frame around other nodes.
class UI_Group : public UI_ControlView {
public:
    void UI_Draw(moxui::kalam::Kalam& kalam) override;
};

class UI_SectionView;
using SectionStateFunction = boost::function<void(boost::intrusive_ptr<UI_SectionView>)>;

// A collapsible section: a header and a body. A closed section draws and takes the mouse in its
// header only and keeps its extent.
class UI_SectionView : public UI_ControlView {
public:
    bool GetOpened() const { return opened_; }
    // Runs the opened-state callbacks when the state changes.
    void SetOpened(bool opened);
    float GetHeaderHeight() const { return headerHeight_; }
    void SetHeaderHeight(float height) { headerHeight_ = height; }
    void AddOpenedStateChangedCallback(boost::shared_ptr<SectionStateFunction> callback);

    // User actions: opens or closes the section.
    void Toggle();

    void UI_Draw(moxui::kalam::Kalam& kalam) override;
    bool UI_HandleMouseEvent(const moxui::ui::MouseEvent& event) override;
    RectT<float> UI_GetActiveExtent() const override;
    bool UI_ChildrenActive() const override { return opened_; }

private:
    bool opened_ = true;
    float headerHeight_ = 20.0f;
    std::vector<boost::shared_ptr<SectionStateFunction>> callbacks_;
};

// Shows part of one content node. Flag 8 scrolls vertically, flag 4 horizontally.
class UI_ScrollView : public moxui::ui::UI_Container {
public:
    enum : unsigned { kHorizontal = 4, kVertical = 8 };
    UI_ScrollView(unsigned flags, boost::intrusive_ptr<moxui::ui::UI_SubView> content);
    // The part of the content shown: the scroll position and the view's own size.
    RectT<float> GetViewableRectF() const;
    void SetContentRectF(const RectT<float>& rect);
    RectT<float> GetContentRectF() const { return content_; }
    // Keeps the scroll position within the content and places the content node.
    void Update();
    void ScrollTo(float x, float y);
    // Scrolls so that the rectangle, in the content's coordinates, is shown (its top first).
    void ScrollRectIntoView(const RectT<float>& rect);
    moxui::ui::UI_SubView* GetContent() const { return contentNode_.get(); }
    unsigned GetFlags() const { return flags_; }
    bool UI_SupportsKalam() const override { return true; }
    void UI_Draw(moxui::kalam::Kalam& kalam) override;

private:
    unsigned flags_;
    boost::intrusive_ptr<moxui::ui::UI_SubView> contentNode_;
    RectT<float> content_;
    float scrollX_ = 0.0f;
    float scrollY_ = 0.0f;
};

}  // namespace moxui::controls
