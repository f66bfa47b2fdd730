/*
 * Resource identifiers for a test form and its controls, numbered from 900.
 */
#pragma once
#define IDD_TEST_FORM 900
#define IDC_TEST_BUTTON 901
#define IDC_TEST_LIST 902
#define IDC_TEST_TREE 903
#define IDC_TEST_EDIT 904
