/*
 * Routes the host's asynchronous import calls to an importer object. The entry point resolves the
 * object from the selector's parameter, then dispatches to a virtual handler; the base handlers
 * only refuse, so derived classes override them.
 */
#include "AsyncImporter.h"

namespace Importer {

AsyncImporter::~AsyncImporter() = default;

int32_t AsyncImporter::OnInitiateAsyncIO(imSourceVideoRec&) { return aiUnsupported; }

int32_t AsyncImporter::OnCancelAsyncIO(imSourceVideoRec&) { return aiUnsupported; }

int32_t AsyncImporter::OnFlush() { return aiUnsupported; }

int32_t AsyncImporter::OnGetFrame(imSourceVideoRec*) { return aiFrameNotFound; }

AsyncImporter* AsyncImporter::ResolvePrivateData(int32_t selector, void* param) {
    switch (selector) {
    case aiInitiateAsyncRead:
    case aiCancelAsyncRead:
        return param ? static_cast<AsyncImporter*>(static_cast<imAsyncRequestRec*>(param)->inAsyncPrivateData)
                     : nullptr;
    case aiFlush: return static_cast<AsyncImporter*>(param);
    case aiGetFrame:
        return param ? static_cast<AsyncImporter*>(static_cast<imSourceVideoRec*>(param)->inPrivateData) : nullptr;
    // Deletes through the virtual destructor, so derived cleanup runs; answering null keeps the
    // entry point from dispatching on the freed object.
    case aiDispose: delete static_cast<AsyncImporter*>(param); return nullptr;
    default: return nullptr;
    }
}

// Checks neither pointer: a non-null object from ResolvePrivateData already proves that param was
// not null.
int32_t AsyncImporter::DispatchSelector(AsyncImporter* object, int32_t selector, void* param) {
    switch (selector) {
    case aiInitiateAsyncRead: return object->OnInitiateAsyncIO(static_cast<imAsyncRequestRec*>(param)->sourceVideoRec);
    case aiCancelAsyncRead: return object->OnCancelAsyncIO(static_cast<imAsyncRequestRec*>(param)->sourceVideoRec);
    case aiFlush: return object->OnFlush();
    case aiGetFrame: return object->OnGetFrame(static_cast<imSourceVideoRec*>(param));
    default: return aiUnsupported;
    }
}

AsyncImporterEntry AsyncImporter::GetAsyncImporterEntry() { return &xAsyncImportEntry; }

}  // namespace Importer

extern "C" int32_t xAsyncImportEntry(int32_t selector, void* param) {
    try {
        Importer::AsyncImporter* object = Importer::AsyncImporter::ResolvePrivateData(selector, param);
        // Null also follows a dispose or an unknown selector, so both answer aiNoError without
        // reaching DispatchSelector.
        if (!object) {
            // A frame cannot have been delivered without an object.
            return selector == aiGetFrame ? aiNoClip : aiNoError;
        }
        return Importer::AsyncImporter::DispatchSelector(object, selector, param);
    } catch (...) {
        // Handlers may throw, but an exception must not cross the C boundary into the host.
        return aiNoClip;
    }
}
