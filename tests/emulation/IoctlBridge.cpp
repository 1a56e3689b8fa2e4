/*
 * Registers a GObject subclass of umockdev's ioctl handler at run time and forwards its ioctls to
 * a C++ responder. create() builds an instance and gives it a heap-allocated shared_ptr;
 * bridgeHandleIoctl calls through that pointer, and bridgeFinalize deletes it when the last
 * GObject reference goes.
 */
#include "IoctlBridge.h"

#include <glib-object.h>

namespace kalo::pc {

namespace {

// GObject allocates this struct as raw memory without running C++ constructors, so it holds a
// plain pointer to the shared_ptr. The parent must stay the first member for the casts to hold.
struct PravixIoctlBridge
{
    UMockdevIoctlBase parent;
    std::shared_ptr<IoctlResponder>* responder;
};

struct PravixIoctlBridgeClass
{
    UMockdevIoctlBaseClass parent_class;
};

GType bridgeType();

gboolean bridgeHandleIoctl(UMockdevIoctlBase* self, UMockdevIoctlClient* client)
{
    auto* bridge = reinterpret_cast<PravixIoctlBridge*>(self);
    if (bridge->responder == nullptr || !*bridge->responder) {
        return FALSE;
    }
    (*bridge->responder)->handleIoctl(client);
    return TRUE;
}

GObjectClass* parentClass = nullptr;

void bridgeFinalize(GObject* object)
{
    auto* bridge = reinterpret_cast<PravixIoctlBridge*>(object);
    delete bridge->responder;
    bridge->responder = nullptr;
    parentClass->finalize(object);
}

void bridgeClassInit(gpointer klass, gpointer)
{
    parentClass = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
    G_OBJECT_CLASS(klass)->finalize = bridgeFinalize;
    reinterpret_cast<UMockdevIoctlBaseClass*>(klass)->handle_ioctl = bridgeHandleIoctl;
}

void bridgeInit(GTypeInstance* instance, gpointer)
{
    reinterpret_cast<PravixIoctlBridge*>(instance)->responder = nullptr;
}

GType bridgeType()
{
    // A type name can be registered just once per process, hence the static.
    static const GType type = [] {
        GTypeInfo info{};
        info.class_size = sizeof(PravixIoctlBridgeClass);
        info.class_init = bridgeClassInit;
        info.instance_size = sizeof(PravixIoctlBridge);
        info.instance_init = bridgeInit;
        return g_type_register_static(umockdev_ioctl_base_get_type(), "PravixIoctlBridge", &info,
                                      GTypeFlags(0));
    }();
    return type;
}

} // namespace

UMockdevIoctlBase* IoctlBridge::create(std::shared_ptr<IoctlResponder> responder)
{
    auto* bridge = static_cast<PravixIoctlBridge*>(g_object_new(bridgeType(), nullptr));
    bridge->responder = new std::shared_ptr<IoctlResponder>(std::move(responder));
    return &bridge->parent;
}

} // namespace kalo::pc
