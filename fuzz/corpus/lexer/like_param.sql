SELECT itemName, itemCat FROM passwds
WHERE itemName Like 'abc%' AND itemCat = :cat