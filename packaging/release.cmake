# What CHANGELOG.md says of the newest release: divsum_release(CHANGELOG
# VERSION DATE EPOCH) sets VERSION (1.0.0), DATE (2026-12-20) and EPOCH
# (that day's 00:00 UTC in seconds since 1970), the fixed time of a build
# made outside a git checkout.
function(divsum_release changelog version_var date_var epoch_var)
    file(STRINGS "${changelog}" headings REGEX "^## [0-9]")
    list(GET headings 0 newest)
    if(NOT newest MATCHES "^## ([0-9][0-9.]*) - ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])$")
        message(FATAL_ERROR "${changelog}: the newest release heading '${newest}' is not "
            "'## VERSION - YYYY-MM-DD'")
    endif()
    set(${version_var} ${CMAKE_MATCH_1} PARENT_SCOPE)
    set(${date_var} ${CMAKE_MATCH_2} PARENT_SCOPE)
    divsum_epoch(${CMAKE_MATCH_2} epoch)
    set(${epoch_var} ${epoch} PARENT_SCOPE)
endfunction()

# divsum_epoch(YYYY-MM-DD EPOCH): that day's 00:00 UTC in seconds since 1970,
# in the proleptic Gregorian calendar, counting years from March so that the
# leap day comes last.
function(divsum_epoch date epoch_var)
    string(REPLACE "-" ";" ymd "${date}")
    list(GET ymd 0 y)
    list(GET ymd 1 m)
    list(GET ymd 2 d)
    math(EXPR m "${m}")  # no leading zero, or math would read it as octal
    math(EXPR d "${d}")
    if(m LESS_EQUAL 2)
        math(EXPR y "${y} - 1")
    endif()
    math(EXPR era "${y} / 400")
    math(EXPR yoe "${y} - ${era} * 400")
    math(EXPR mp "(${m} + 9) % 12")
    math(EXPR doy "(153 * ${mp} + 2) / 5 + ${d} - 1")
    math(EXPR doe "${yoe} * 365 + ${yoe} / 4 - ${yoe} / 100 + ${doy}")
    math(EXPR epoch "(${era} * 146097 + ${doe} - 719468) * 86400")
    set(${epoch_var} ${epoch} PARENT_SCOPE)
endfunction()

# divsum_unreleased(CHANGELOG COUNT): how many "- " items stand under
# "## Unreleased", the changes made since the newest release.
function(divsum_unreleased changelog count_var)
    file(STRINGS "${changelog}" lines)
    set(count 0)
    set(inside FALSE)
    foreach(line IN LISTS lines)
        if(line MATCHES "^## ")
            string(COMPARE EQUAL "${line}" "## Unreleased" inside)
        elseif(inside AND line MATCHES "^- ")
            math(EXPR count "${count} + 1")
        endif()
    endforeach()
    set(${count_var} ${count} PARENT_SCOPE)
endfunction()
