#pragma once
// The importer's manager of DOZ RUVOZA boards.

namespace Ruvoza {

// Counts and opens the boards to use; called at the plug-in's start-up. Opens none yet.
void Initialize();
// Takes the board queue out of use and closes the boards; called at the plug-in's shut-down.
void Shutdown();

}  // namespace Ruvoza
