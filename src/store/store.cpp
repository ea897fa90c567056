// Export and import of the store live here.
namespace dravolin_store {}
