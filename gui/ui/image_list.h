// Image lists: icons of the resource library drawn at one size (16 or 32
// pixels), addressed by index, for trees, list views and tab controls.
//
// GUI thread only. An image list must outlive the controls that show it.
#pragma once

#include <cstdint>
#include <memory>

namespace yk::ui {

namespace detail {
struct ImageListImpl;
}

class ImageList {
 public:
  explicit ImageList(int size = 16);
  ImageList(const ImageList&) = delete;
  ImageList& operator=(const ImageList&) = delete;
  ~ImageList();

  // Adds icon `icon_id` of the Application's resources; its index, or -1
  // when the library has no such icon (nothing is added).
  int Add(uint32_t icon_id);
  int GetImageCount() const;
  int size() const;
  // The icon id of image `index`, 0 for a bad index.
  uint32_t IconId(int index) const;

  detail::ImageListImpl* impl() const { return impl_.get(); }

 private:
  std::unique_ptr<detail::ImageListImpl> impl_;
};

}  // namespace yk::ui
