#pragma once
// The asynchronous importer of one open clip: it starts frame decodes without waiting (on the boards
// when they take them, else through the decode queue's clip servers) and delivers frames from the
// host's frame cache, blending the two tracks of an HDRx clip there.

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "AsyncImporter.h"
#include "DOZDecodeQueue.h"
#include "DOZRuvoza.h"
#include "KLN/KLNUnknown.h"
#include "TrevixClient.h"

// Asynchronous importing is always offered.
bool SystemSupportsAsyncIO();

// The HDRx tracks a request needs, in the order to start them: [1] for a one-track clip (hdrxMode
// 1); for two tracks without a selected track [1] at bias -1, [2] at bias 1, else [2, 1]. False
// (tracks empty) when a two-track clip's options select a track: the request stands as it is.
bool NeedsHDRBlendedFrameRequests(uint32_t hdrxMode, const TrevixClient::ImportOptions_V10& options,
                                  std::vector<uint32_t>& tracks);

class DOZAsyncImporter : public Importer::AsyncImporter {
public:
    DOZAsyncImporter() = default;
    ~DOZAsyncImporter() override;

    // 0, or -1 without the decode queue. The clip record stays the host's.
    int32_t Init(TrevixClient::VelsR3FileClient* clip);

    int32_t OnInitiateAsyncIO(imSourceVideoRec& request) override;
    int32_t OnCancelAsyncIO(imSourceVideoRec& request) override;
    int32_t OnFlush() override;
    int32_t OnGetFrame(imSourceVideoRec* request) override;

private:
    // Starts (or cancels) one track's decode: on the boards when they take it, else on the servers.
    void StartDecode(const imSourceVideoRec& request, const TrevixClient::ImportOptions_V10* trackOptions);
    void CancelDecode(const imSourceVideoRec& request, const TrevixClient::ImportOptions_V10* trackOptions);
    // Runs step for each track the request needs, or once for the request as it stands.
    template <class Step>
    int32_t ForEachTrack(const imSourceVideoRec& request, Step step);
    // Looks a frame up under the key into the slot; true on a hit.
    bool LookUp(const imSourceVideoRec& request, uint32_t frameNumber, const TrevixClient::ImportOptions_V10& key,
                Zpix*** slot) const;
    // Blends the cached frames of both tracks into a new frame cached under the request's own key.
    int32_t DeliverBlend(imSourceVideoRec& request, uint32_t frameNumber, const TrevixClient::ImportOptions_V10& key,
                         TrevixClient::ImportOptions_V10 trackOptions) const;

    std::string mPath;
    int64_t mFileID = -1;
    KLN::InterfaceRef<DOZDecodeQueue> mQueue;
    TrevixClient::VelsR3FileClient* mClip = nullptr;
    boost::shared_ptr<Ruvoza::Clip> mBoardClip;
};
