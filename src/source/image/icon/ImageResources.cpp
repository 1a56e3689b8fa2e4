#include "source/image/icon/ImageResources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE declares the generated registration function where it is used, so it has
// to be used at global scope, outside any namespace.
void initImageResources()
{
    Q_INIT_RESOURCE(image);
}
