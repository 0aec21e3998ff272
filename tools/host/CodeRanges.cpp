/*
 * Maps the functions of a loaded shared library to address ranges. dl_iterate_phdr finds the first
 * loaded object whose path starts with the prefix, along with its load base. The library's file is
 * then read whole from disk, and every function symbol in each SHT_SYMTAB section whose name
 * starts with the symbol prefix becomes a [start, end) pair shifted by that base. The pairs are
 * sorted once in load so that contains can binary-search them. load must run before contains, and
 * each load starts from an empty list.
 */
#include "CodeRanges.h"

#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace brindlehost
{
namespace
{
struct Search
{
    juce::String pathPrefix;
    juce::String path;
    juce::uint64 base = 0;
};

// Returning 1 stops the walk at the first object whose name starts with the prefix and makes
// dl_iterate_phdr return nonzero, which load reads as found.
int findLibrary(dl_phdr_info* info, size_t, void* data)
{
    auto& search = *static_cast<Search*>(data);
    if (info->dlpi_name == nullptr || !juce::String(info->dlpi_name).startsWith(search.pathPrefix))
        return 0;
    search.path = info->dlpi_name;
    search.base = info->dlpi_addr;
    return 1;
}

// Yields count objects of T at the offset, or null when they would run past the file's end, so a
// damaged header or table is skipped rather than read. For example, at<Elf64_Ehdr>(file, 0) needs
// the first 64 bytes.
template <typename T> const T* at(const juce::MemoryBlock& file, juce::uint64 offset, juce::uint64 count = 1)
{
    return offset + count * sizeof(T) <= file.getSize()
               ? reinterpret_cast<const T*>(static_cast<const char*>(file.getData()) + offset)
               : nullptr;
}
} // namespace

bool CodeRanges::load(const juce::String& pathPrefix, const char* symbolPrefix)
{
    ranges.clear();
    Search search{juce::File(pathPrefix).getFullPathName(), {}, 0};
    if (dl_iterate_phdr(findLibrary, &search) == 0)
        return false;

    juce::MemoryBlock file;
    if (!juce::File(search.path).loadFileAsData(file))
        return false;
    const auto* header = at<Elf64_Ehdr>(file, 0);
    if (header == nullptr || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
        header->e_ident[EI_CLASS] != ELFCLASS64)
        return false;
    const auto* sections = at<Elf64_Shdr>(file, header->e_shoff, header->e_shnum);
    if (sections == nullptr)
        return false;

    const auto prefixLength = std::strlen(symbolPrefix);
    for (int s = 0; s < header->e_shnum; ++s)
    {
        if (sections[s].sh_type != SHT_SYMTAB || sections[s].sh_link >= header->e_shnum)
            continue;
        const auto& names = sections[sections[s].sh_link];
        const auto count = sections[s].sh_size / sizeof(Elf64_Sym);
        const auto* symbols = at<Elf64_Sym>(file, sections[s].sh_offset, count);
        const auto* text = at<char>(file, names.sh_offset, names.sh_size);
        if (symbols == nullptr || text == nullptr)
            continue;
        for (juce::uint64 i = 0; i < count; ++i)
        {
            const auto& symbol = symbols[i];
            if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_size == 0 ||
                symbol.st_name >= names.sh_size)
                continue;
            const char* name = text + symbol.st_name;
            if (std::strncmp(name, symbolPrefix, prefixLength) == 0)
                ranges.emplace_back(search.base + symbol.st_value,
                                    search.base + symbol.st_value + symbol.st_size);
        }
    }
    std::sort(ranges.begin(), ranges.end());
    return !ranges.empty();
}

bool CodeRanges::contains(const void* address) const noexcept
{
    const auto a = static_cast<juce::uint64>(reinterpret_cast<juce::pointer_sized_uint>(address));
    // The last function that starts at or before the address; functions do not overlap.
    auto after = std::upper_bound(ranges.begin(), ranges.end(), a,
                                  [](juce::uint64 value, const auto& range) { return value < range.first; });
    // The ranges are half-open: an address equal to a function's end lies outside it.
    return after != ranges.begin() && a < std::prev(after)->second;
}
} // namespace brindlehost
