/*
 * Picks one edge width by the strongest frame style set, then adds the caption to the top inset
 * alone.
 */
#include "win32/src/frame_metrics.h"

namespace win32 {

namespace {

const int sizingFrame = 8;
const int dialogFrame = 3;
const int thinBorder = 1;
const int captionHeight = 23;

}  // namespace

FrameInsets frameInsets(DWORD style) {
    int edge = 0;
    if (style & WS_THICKFRAME) {
        edge = sizingFrame;
    } else if (style & WS_DLGFRAME) {
        edge = dialogFrame;
    } else if (style & WS_BORDER) {
        edge = thinBorder;
    }
    // WS_CAPTION combines two bits; WS_BORDER alone gets no caption.
    int caption = (style & WS_CAPTION) == WS_CAPTION ? captionHeight : 0;
    return FrameInsets{edge, edge + caption, edge, edge};
}

}  // namespace win32
