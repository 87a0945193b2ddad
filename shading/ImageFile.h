// The images the surface shaders build their textures from.
#ifndef VELMORA_SHADING_IMAGEFILE_H
#define VELMORA_SHADING_IMAGEFILE_H

// A 32-bit image as readTga delivers it; release it with freeImage.
struct Image {
    unsigned int* pixels;
    int width;
    int height;
};

// A 1 × 1 image whose pixel holds 128 in blue, green, red and alpha.
Image greyImage();

// Reads a TGA file. A file that cannot be read, or holds no pixel, is
// reported on the console and replaced by greyImage(), so that the shader
// still gets a texture.
Image readImage(const char* fileName);

void freeImage(Image image);

#endif  // VELMORA_SHADING_IMAGEFILE_H
