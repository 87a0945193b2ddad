#include "shading/ImageFile.h"

#include <stdio.h>

#include "shading/Tga.h"

Image greyImage() {
    Image image;
    image.pixels = new unsigned int[1];
    image.pixels[0] = 0x80808080u;
    image.width = 1;
    image.height = 1;
    return image;
}

Image readImage(const char* fileName) {
    Image image;
    if (readTga(fileName, &image.pixels, &image.width, &image.height) == 0) {
        printf("cannot read image: %s \n", fileName);
        return greyImage();
    }
    if (image.width <= 0 || image.height <= 0) {
        printf("empty image: %s \n", fileName);
        freeImage(image);
        return greyImage();
    }
    return image;
}

void freeImage(Image image) { delete[] image.pixels; }
