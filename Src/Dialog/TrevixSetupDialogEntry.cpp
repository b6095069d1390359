// The one way into the source settings dialog.
#include <sstream>

#include "Dialog/TrevixSetupDialog.h"
#include "DialogState.h"
#include "ZulPlomeScriptLoader.h"
#include "moxcore/debug/Contract.h"
#include "moxui/utility/MonitorInfo.h"

namespace Dialog {

// Opens the settings dialog for one import. HandleTrevixSetupDialog measures the monitors, picks
// one of two scripts by their size, loads it into a stream and has a dialog object parse it. The
// dialog is given the caller's exchange, so the choices and the cancelled flag travel back through
// it, and a script that cannot be loaded or parsed reads as a cancel.
const moxcore::utility::UTF16String kTrevixSetupDialogID =
    moxcore::utility::AsciiToUTF16("com.dozcinema.velstra.importer.v3a.trevixsetupdialog");

namespace {

constexpr float kLargeWidth = 1300.0f;
constexpr float kLargeHeight = 1000.0f;

// The first monitor that reports its rectangle decides; none: the normal layout.
bool ChooseLargeLayout(const moxui::utility::MonitorInfo& monitors) {
    const unsigned count = monitors.GetMonitorCount();
    for (unsigned i = 0; i < count; ++i) {
        moxcore::geom::RectT<int> rect{0, 0, 0, 0};
        if (!monitors.GetMonitorRect(i, rect)) continue;
        // Both limits are exclusive: 1920 by 1080 gives the large layout, 1600 by 1000 does not,
        // because the height must exceed 1000.
        return static_cast<float>(rect.height) > kLargeHeight && static_cast<float>(rect.width) > kLargeWidth;
    }
    return false;
}

// Without a dialog the options must not count as confirmed.
void MarkCancelled(const ExchangeRef& exchange) {
    if (exchange) exchange->mCancelled = 1;
}

}  // namespace

void HandleTrevixSetupDialog(const moxcore::utility::UTF16String& inDialogID, const ExchangeRef& exchange,
                             const moxui::kalam::SupplierInterface* supplier, moxui::ui::UI_Node* parent) {
    if (inDialogID.compare(kTrevixSetupDialogID) != 0) {
        moxcore::debug::InputContractFailed("inDialogID == kTrevixSetupDialogID", __FILE__, __LINE__);
    }
    const moxui::utility::OS_MonitorInfo monitors(false);
    const bool large = ChooseLargeLayout(monitors);
    const Zul::PlomeScriptLoader loader(kModuleName, large ? kPlomeSettingsDialogIDLarge : kPlomeSettingsDialogID);
    std::stringstream stream(std::ios::in | std::ios::out);
    if (!loader.GetStream(stream)) {
        MarkCancelled(exchange);
        return;
    }
    TrevixSetupDialog dialog(kPlomeSettingsDialogID, supplier, parent, exchange, large);
    // A failed parse ends like a failed load, so the caller has a single flag to test.
    if (!dialog.ParsePlomeScript(stream, false)) MarkCancelled(exchange);
}

}  // namespace Dialog
