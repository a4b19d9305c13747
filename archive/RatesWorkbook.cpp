/*
 * Hands the rates table to a writer function looked up in a module at run time. A module that
 * cannot be loaded comes back as a reason text, not as an exception.
 */
#include "archive/RatesWorkbook.h"

#include "acquisition/ModuleLoading.h"

namespace archive {

std::string WriteRatesWorkbook(const std::filesystem::path& path, const RatesTable& table) {
    const std::filesystem::path module = FindModule(kRatesWorkbookModuleName);
    const ModuleEntry loaded = LoadModuleEntry(module, kWriteRatesWorkbookSymbol);
    if (!loaded.loadFailure.empty() || loaded.entry == nullptr) {
        return "the workbook " + path.string() + " was not written: velta's module " +
               module.string() + " cannot be loaded (" +
               (loaded.loadFailure.empty() ? "it is not a module of this velta"
                                           : loaded.loadFailure) +
               "); reinstall velta";
    }
    // The cast checks nothing: the module's function must match WriteRatesWorkbookEntry exactly.
    return reinterpret_cast<WriteRatesWorkbookEntry>(loaded.entry)(path, table);
}

}  // namespace archive
