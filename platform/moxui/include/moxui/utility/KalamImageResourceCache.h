// Images kept under (supplier, name, file type).
#pragma once

#include <map>
#include <tuple>

#include <boost/intrusive_ptr.hpp>

#include "moxui/kalam/Kalam.h"

namespace moxui::utility {

class KalamImageResourceCache {
public:
    // A new reference to the image stored under the key, or null.
    boost::intrusive_ptr<moxui::kalam::ImageInterface> FindImage(const moxui::kalam::SupplierInterface* supplier,
                                                                 const HostU8String& name,
                                                                 moxui::kalam::ImageFileType type) const;
    // Stores the image (a null one too) under the key, replacing what was there.
    void CacheImage(const moxui::kalam::SupplierInterface* supplier, const HostU8String& name,
                    moxui::kalam::ImageFileType type, boost::intrusive_ptr<moxui::kalam::ImageInterface> image) const;
    std::size_t Size() const { return images_.size(); }

private:
    using Key = std::tuple<const moxui::kalam::SupplierInterface*, HostU8String, int>;
    mutable std::map<Key, boost::intrusive_ptr<moxui::kalam::ImageInterface>> images_;
};

}  // namespace moxui::utility
