// Documentation strings of tessra.external.palora, written as they read.
#pragma once

namespace palora::docs {

// ---------------------------------------------------------------- job

// ---------------------------------------------------------------- models

// ---------------------------------------------------------------- options, soil, shapes, pile types

inline constexpr const char* kMetadataInit = R"(
        Header data of the generated Palora input file.

        :param file_name: file name as shown in the header of the input file
        :param company: company name as shown in the header of the input file
        :param current_date: True to show the current date in the header of the input file
        :param current_time: True to show the current time in the header of the input file
        )";

// The rotation limits are the n of 1 : n, so a larger number is the stricter limit: 100 allows a
// rotation of 0.01, while 300 allows about 0.0033. The settlement limits work the other way round,
// since they are plain millimetres. The Greek letters are non-ASCII characters in an ordinary
// literal, so the encoding of this file has to stay UTF-8 for Python to read the text correctly.
inline constexpr const char* kBearingOptionsInit = R"(
        Calculation options of a bearing-piles model.

        :param calculation_type: calculation type
        :param rigid: True for a rigid, False for a non-rigid structure
        :param max_allowed_settlement_str_geo: maximum allowed settlement STR/GEO [mm]
        :param max_allowed_settlement_sls: maximum allowed settlement SLS [mm]
        :param max_allowed_relative_rotation_str_geo: maximum allowed relative rotation STR/GEO, n of 1 : n
        :param max_allowed_relative_rotation_sls: maximum allowed relative rotation SLS, n of 1 : n
        :param xi3: ξ_3 [-]
        :param xi4: ξ_4 [-]
        :param gamma_b: γ_b [-]
        :param gamma_s: γ_s [-]
        :param gamma_fnk: γ_f;nk [-]
        :param area: area [m2]
        :param e_ea_gem: E_ea;gem [kN/m2]
        :param write_intermediate_results: write intermediate results
        :param use_pile_group: use pile group
        :param overrule_excavation: overrule excavation
        :param suppress_qciii_reduction: suppress the qc;III reduction
        :param use_almere_rules: use the Almere rules
        :param use_extra_almere_rules: use the extra Almere rules
        :param trajectory_begin_end_interval: (begin, end, interval) of the pile tip levels [m]
        :param net_bearing_capacity: net bearing capacity [kN]
        :param cpt_test_level: CPT test level [m]
        )";

// The raw literal keeps its line breaks and indentation. A continuation line is therefore indented
// deeper than its :param line, which is how reStructuredText knows that it still belongs to the
// same field. The partial factors differ from those of the bearing-piles text, so the two lists
// cannot be merged.
inline constexpr const char* kTensionOptionsInit = R"(
        Calculation options of a tension-piles model.

        :param calculation_type: calculation type: INDICATION_BEARING_CAPACITY,
            BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL or PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY
        :param rigid: True for a rigid, False for a non-rigid structure
        :param unit_weight_water: unit weight of water [kN/m3]
        :param surcharge: surcharge [kN/m2]
        :param xi3: ξ_3 [-]
        :param xi4: ξ_4 [-]
        :param gamma_m_var_qc: γ_m;var;qc [-]
        :param gamma_st: γ_st [-]
        :param gamma_gamma: γ_γ [-]
        :param use_compaction: use compaction
        :param overrule_excavation: overrule excavation
        :param overrule_excess_pore_pressure: overrule excess pore pressure
        :param trajectory_begin_end_interval: (begin, end, interval) of the pile tip levels [m]
        :param net_bearing_capacity: net bearing capacity [kN]
        )";

// The text promises that the three tension-only values are ignored for other models, not rejected,
// so a caller may pass the same layer data to either model. Changing that behaviour means changing
// this wording in three places.
inline constexpr const char* kProfileLayerInit = R"(
        A soil layer of a profile.

        :param top_level: top level of the layer [m]
        :param material: name of the material of the layer
        :param ad_pore_pressure_at_top: pore pressure at the top of the layer [kN/m2];
            tension-piles model only, ignored for other model types
        :param ad_pore_pressure_at_bottom: pore pressure at the bottom of the layer [kN/m2];
            tension-piles model only, ignored for other model types
        :param ocr: overconsolidation ratio [-]; tension-piles model only, ignored for other model types
        )";

// Unlike the indented texts above, this one starts right after the opening parenthesis and its
// fields sit at column zero. Indenting them here would put the spaces into the docstring.
inline constexpr const char* kRectPileInit = R"(Rectangular pile.

:param width: width of the pile [m]
:param length: length of the pile [m]
)";

// Each side is compared by itself, and equality already counts as an error: a 0.3 x 0.3 shaft on a
// 0.4 x 0.3 base raises because the lengths are equal, although the base has the larger area.
inline constexpr const char* kRectEnlPileInit = R"(Rectangular pile with an enlarged base.

:param base_width: width of the base [m]
:param base_length: length of the base [m]
:param base_height: height of the base [m]
:param shaft_width: width of the shaft [m]
:param shaft_length: length of the shaft [m]
:raises ModelError: when shaft_width >= base_width or shaft_length >= base_length
)";

// The spaces next to the parentheses are part of the string, because a raw literal keeps whatever
// stands between its delimiters.
inline constexpr const char* kSectionPile = R"( Section pile. )";

// The two values are given independently and the text states no check between them, so the caller
// has to keep them consistent: a 0.4 m square has a circumference of 1.6 m and an area of 0.16 m2.
inline constexpr const char* kUserPileInit = R"(Pile with a user-defined cross-section.

:param circumference: circumference of the pile [m]
:param cross_section: area of the cross-section [m2]
)";

inline constexpr const char* kRoundPileInit = R"(Round pile.

:param diameter: diameter of the pile [m]
)";

// The increase applies to the diameter, not the radius: with a tip of 0.2 m and an increase of
// 0.01, the diameter 10 m above the tip is 0.3 m.
inline constexpr const char* kTaperPileInit = R"(Round tapered pile.

:param diameter_tip: diameter at the pile tip [m]
:param increase: increase of the diameter per metre of pile length [m/m']
)";

// The two parameters use different units, so the stated limit needs a conversion: for an external
// diameter of 0.5 m the wall must stay below 250 mm, and 250 itself raises.
inline constexpr const char* kHollowPileInit = R"(Round hollow pile with a closed base.

:param external_diameter: external diameter of the pile [m]
:param wall_thickness: thickness of the wall [mm]
:raises ModelError: when wall_thickness is not smaller than half of external_diameter
)";

// Same units and same limit as the closed-base pile; a change to the rule there has to be repeated
// here, as each text is a separate literal.
inline constexpr const char* kHollowOpenPileInit = R"(Round open-ended hollow pile.

:param external_diameter: external diameter of the pile [m]
:param wall_thickness: thickness of the wall [mm]
:raises ModelError: when wall_thickness is not smaller than half of external_diameter
)";

// Equal diameters raise too, so a pile without a wider tip cannot be described this way. No base
// height is asked for, in contrast to the enlarged base below.
inline constexpr const char* kLostTipPileInit = R"(Round pile with a lost tip.

:param base_diameter: diameter of the base [m]
:param pile_diameter: diameter of the pile shaft [m]
:raises ModelError: when pile_diameter >= base_diameter
)";

// Only the diameters are tied to each other by the stated error; the base height has no documented
// limit.
inline constexpr const char* kRoundEnlPileInit = R"(Round pile with an enlarged base.

:param base_diameter: diameter of the base [m]
:param pile_diameter: diameter of the pile shaft [m]
:param base_height: height of the base [m]
:raises ModelError: when pile_diameter >= base_diameter
)";

inline constexpr const char* kDrivenBasePile = R"( Round pile with in situ formed base. )";

// Height and width are in metres but both thicknesses are in millimetres. For a profile of 0.3 m
// by 0.3 m, the web must stay below 300 mm and the flange below 150 mm, half of the height because
// there are two flanges.
inline constexpr const char* kHShapedPileInit = R"(H-shaped steel profile.

:param height: height of the profile [m]
:param width: width of the profile [m]
:param thickness_web: thickness of the web [mm]
:param thickness_flange: thickness of the flanges [mm]
:raises ModelError: when thickness_web >= width or thickness_flange >= half of height
)";

// ---------------------------------------------------------------- output parsers

inline constexpr const char* kOutputFileParser = R"(
    Helps to extract results from a Palora output file (.pqd).

    Versions (partly) supported:

        - v17: tension piles model; bearing piles model, preliminary design (calculation options only)
        - v19: tension piles model; bearing piles model, verification

    Example:

    .. code-block:: python

        parser = OutputFileParser(pqd_file)
        calculation_parameters = parser.calculation_parameters
        results = parser.results(False)
    )";

// Of the two closing parentheses at the end, the first belongs to the text and the second,
// together with the quote, ends the raw literal. Dropping one would cut the parenthesis from the
// docstring.
inline constexpr const char* kOutputFileParserInit = R"(:param pqd_file: Palora output file (.pqd))";

inline constexpr const char* kCalculationParameters = R"(Calculation parameters.)";

// The default is the pandas form, so callers who want plain dicts have to pass False, as the
// example in the class text does.
inline constexpr const char* kResults = R"(
        Get all result data.

        :param as_pandas: return the results as a dictionary of pandas data frames (True, default), or as
            a dictionary of dicts (False)
        )";

inline constexpr const char* kParserV19 = R"( Automatic parsing of pandas data frames for v19. )";

inline constexpr const char* kPreliminaryTensionParserV17 = R"( Palora parser for the tension piles (EC7-NL) model. Only the results of the Eurocode 7 design are supported. )";

}  // namespace palora::docs
