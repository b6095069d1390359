#pragma once
// The base of asynchronous importers and the entry point that the host calls on one.

#include <cstdint>

#include "VelstraSDK/ImporterEntry.h"

namespace Importer {

class AsyncImporter {
public:
    virtual ~AsyncImporter();
    // The base answers 1 (not done) to the first three and 3 (no frame) to get-frame.
    virtual int32_t OnInitiateAsyncIO(imSourceVideoRec& request);
    virtual int32_t OnCancelAsyncIO(imSourceVideoRec& request);
    virtual int32_t OnFlush();
    virtual int32_t OnGetFrame(imSourceVideoRec* request);

    // The object a selector's parameter names: the record's first word for initiate, cancel and
    // get-frame, the parameter itself for flush; dispose destroys it and answers null.
    static AsyncImporter* ResolvePrivateData(int32_t selector, void* param);
    // The operation of selectors 0 to 3 on the object; any other selector answers 1.
    static int32_t DispatchSelector(AsyncImporter* object, int32_t selector, void* param);
    static AsyncImporterEntry GetAsyncImporterEntry();
};

}  // namespace Importer

// The entry point handed to the host for every asynchronous importer. No exception leaves it.
extern "C" int32_t xAsyncImportEntry(int32_t selector, void* param);
